#include "output/Text.h"

#include <cstdio>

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

}  // namespace fenkconfig
