#pragma once

// Helpers for the text a person reads: safe display of file data and aligned columns.

#include <string>
#include <vector>

namespace fenkconfig {

// Returns text with control bytes written as \xNN, so file data cannot drive the terminal.
std::string escaped(const std::string& text);

// Prints rows on stdout with every column but the last padded to its widest cell.
void printColumns(const std::vector<std::vector<std::string>>& rows, const std::string& indent);

}  // namespace fenkconfig
