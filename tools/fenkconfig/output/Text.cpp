#include "output/Text.h"

#include <algorithm>
#include <cstdio>

#include <utils/String8.h>

namespace fenkconfig {

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char hex[5];
            snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string shown(const std::string& value) { return value.empty() ? "\"\"" : escaped(value); }

std::string propertyLine(const std::string& name, const std::string& value) {
    return "[" + escaped(name) + "]: [" + escaped(value) + "]";
}

std::string folded(const std::string& name) {
    android::String8 text(name.c_str());
    text.toLower();
    return text.c_str();
}

void printColumns(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t i = 0; i + 1 < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line = indent;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        printf("%s\n", line.c_str());
    }
}

}  // namespace fenkconfig
