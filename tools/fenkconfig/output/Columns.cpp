/*
 * Lays out tables in two passes over the same rows: columnWidths() measures the cells, then
 * printColumns() pads and prints, or columnsWidth() works out how long the longest line would be.
 * Rows are fetched one at a time into a reused vector of views, so a RowSource must be able to
 * give each row again. The overloads for ready-made rows wrap them in a RowSource and go the same
 * way.
 */
#include "output/Columns.h"

#include <algorithm>
#include <cstdio>

namespace fenkconfig {

namespace {

// Sets *line to the cells padded to widths, after indent, without trailing blanks.
void makeLine(const std::vector<std::string_view>& cells, const std::vector<size_t>& widths,
              const std::string& indent, std::string* line) {
    line->assign(indent);
    for (size_t i = 0; i < cells.size(); ++i) {
        line->append(cells[i]);
        // The subtraction is unsigned: the widths must come from these same rows, or a wider cell
        // would wrap it to a huge count.
        if (i + 1 < cells.size()) line->append(widths[i] - cells[i].size() + 2, ' ');
    }
    while (!line->empty() && line->back() == ' ') line->pop_back();
}

// The result refers to rows and its cells view their strings, so rows must outlive it.
RowSource sourceOf(const std::vector<std::vector<std::string>>& rows) {
    return {rows.size(), [&rows](size_t i, std::vector<std::string_view>* cells) {
                cells->assign(rows[i].begin(), rows[i].end());
            }};
}

}  // namespace

std::vector<size_t> columnWidths(const RowSource& table) {
    std::vector<size_t> widths;
    std::vector<std::string_view> cells;
    for (size_t r = 0; r < table.rows; ++r) {
        table.row(r, &cells);
        if (widths.size() < cells.size()) widths.resize(cells.size(), 0);
        // A row's last cell is never padded, so it doesn't widen its column, even in a row shorter
        // than others.
        for (size_t i = 0; i + 1 < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i].size());
    }
    return widths;
}

size_t columnsWidth(const RowSource& table, const std::vector<size_t>& widths) {
    size_t widest = 0;
    std::vector<std::string_view> cells;
    std::string line;
    for (size_t r = 0; r < table.rows; ++r) {
        table.row(r, &cells);
        size_t length = 0;
        // With widths 3 and 5 before a last cell of 4 characters, the length is 5 + 7 + 4 = 16,
        // without building the line.
        if (!cells.empty() && !cells.back().empty() && cells.back().back() != ' ') {
            // Nothing to drop at the end: the padding and the last cell.
            for (size_t i = 0; i + 1 < cells.size(); ++i) length += widths[i] + 2;
            length += cells.back().size();
        } else {
            // Dropped blanks can reach back into earlier cells, so the line is built and measured:
            // "ab" and an empty cell give 2, whatever the padding.
            makeLine(cells, widths, "", &line);
            length = line.size();
        }
        widest = std::max(widest, length);
    }
    return widest;
}

void printColumns(const RowSource& table, const std::vector<size_t>& widths, const std::string& indent) {
    std::vector<std::string_view> cells;
    std::string line;
    for (size_t r = 0; r < table.rows; ++r) {
        table.row(r, &cells);
        makeLine(cells, widths, indent, &line);
        line += '\n';
        fwrite(line.data(), 1, line.size(), stdout);
    }
}

void printColumns(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
    RowSource table = sourceOf(rows);
    printColumns(table, columnWidths(table), indent);
}

size_t columnsWidth(const std::vector<std::vector<std::string>>& rows) {
    RowSource table = sourceOf(rows);
    return columnsWidth(table, columnWidths(table));
}

}  // namespace fenkconfig
