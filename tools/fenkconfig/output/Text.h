#pragma once

// Helpers for the text a person reads: safe display of file data and aligned columns.

#include <string>
#include <vector>

namespace fenkconfig {

// Returns text with control bytes written as \xNN, so file data cannot drive the terminal.
std::string escaped(const std::string& text);

// Returns escaped(value), or "" in quotes for the empty value, so that it cannot pass unseen.
std::string shown(const std::string& value);

// Returns one property as getprop shows it, "[name]: [value]", both escaped.
std::string propertyLine(const std::string& name, const std::string& value);

// Returns name folded to lower case, as the store folds feature and attribute names.
std::string folded(const std::string& name);

// Prints rows on stdout with every column but the last padded to its widest cell.
void printColumns(const std::vector<std::vector<std::string>>& rows, const std::string& indent);

}  // namespace fenkconfig
