#pragma once

// Aligned columns, for the tables of explain, dump and matrix.

#include <cstddef>
#include <string>
#include <vector>

namespace fenkconfig {

// Prints rows on stdout with every column but the last padded to its widest cell; trailing
// blanks are dropped.
void printColumns(const std::vector<std::vector<std::string>>& rows, const std::string& indent);

// Returns the length of the longest line that printColumns prints for rows, without indent.
size_t columnsWidth(const std::vector<std::vector<std::string>>& rows);

}  // namespace fenkconfig
