#pragma once

// Helpers for the text a person reads: safe display of file data and aligned columns.

#include <string>
#include <vector>

namespace fenkconfig {

// Returns text with control bytes written as \xNN, so file data cannot drive the terminal.
std::string escaped(const std::string& text);

// Returns true when name is a legal property name: letters, digits and . - _ : @, not
// starting or ending with '.', and without "..".
bool isLegalPropertyName(const std::string& name);

// Prints rows on stdout with every column but the last padded to its widest cell.
void printColumns(const std::vector<std::vector<std::string>>& rows, const std::string& indent);

}  // namespace fenkconfig
