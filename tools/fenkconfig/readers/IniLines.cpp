// Follows the reader's line rules: trailing blanks dropped, a trailing '\' joins
// the next line, '#' and ';' start comments, "[name]" opens a section, and
// anything with '=' after a key is a key line.

#include "readers/IniLines.h"

#include <cctype>
#include <cstring>

namespace fenkconfig {

namespace {

std::string strip(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::vector<IniLine> readIniLines(std::istream& in) {
    std::vector<IniLine> lines;
    std::string section;
    bool inSection = false;
    std::string physical;
    std::string logical;
    int first = 0;
    for (int number = 1; std::getline(in, physical); ++number) {
        physical.resize(strlen(physical.c_str()));  // the reader stops at a NUL byte
        if (logical.empty()) first = number;
        logical += physical;
        while (!logical.empty() && isspace(static_cast<unsigned char>(logical.back()))) logical.pop_back();
        if (!logical.empty() && logical.back() == '\\') {
            logical.pop_back();
            if (logical.empty()) logical = " ";  // still continued, so keep the first line number
            continue;
        }
        std::string text = strip(logical);
        logical.clear();
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text[0] == '[' && text.back() == ']') {
            // On "[]" the reader keeps the section it was in, cut to the line's length less one;
            // "[ ]" opens the section "".
            section = text[1] == ']' ? section.substr(0, text.size() - 1)
                                     : lower(strip(text.substr(1, text.find(']') - 1)));
            inSection = true;
            lines.push_back({first, true, section, "", false});
            continue;
        }
        size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        lines.push_back({first, false, section, lower(strip(text.substr(0, eq))), !inSection});
    }
    return lines;
}

}  // namespace fenkconfig
