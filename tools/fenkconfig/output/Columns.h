#pragma once

// Aligned columns, for the tables of explain, dump and matrix.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fenkconfig {

// A table made one row at a time, so that a large one need not be held whole: row(i, cells) sets
// *cells to the cells of row i, which stay valid until the next call.
struct RowSource {
    size_t rows;
    std::function<void(size_t row, std::vector<std::string_view>* cells)> row;
};

// Returns the width of each column but the last: its widest cell.
std::vector<size_t> columnWidths(const RowSource& table);

// Returns the length of the longest line that printColumns prints for table, without indent.
size_t columnsWidth(const RowSource& table, const std::vector<size_t>& widths);

// Prints the rows on stdout with every column but the last padded to its width; trailing blanks
// are dropped.
void printColumns(const RowSource& table, const std::vector<size_t>& widths, const std::string& indent);

// Prints rows as printColumns prints them with the widths of their own columns.
void printColumns(const std::vector<std::vector<std::string>>& rows, const std::string& indent);

// Returns the length of the longest line that printColumns prints for rows, without indent.
size_t columnsWidth(const std::vector<std::vector<std::string>>& rows);

}  // namespace fenkconfig
