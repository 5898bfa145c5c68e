#include "output/Columns.h"

#include <algorithm>
#include <cstdio>

namespace fenkconfig {

namespace {

std::vector<std::string> lines(const std::vector<std::vector<std::string>>& rows,
                               const std::string& indent) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t i = 0; i + 1 < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string line = indent;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace

void printColumns(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
    for (const std::string& line : lines(rows, indent)) printf("%s\n", line.c_str());
}

size_t columnsWidth(const std::vector<std::vector<std::string>>& rows) {
    size_t widest = 0;
    for (const std::string& line : lines(rows, "")) widest = std::max(widest, line.size());
    return widest;
}

}  // namespace fenkconfig
