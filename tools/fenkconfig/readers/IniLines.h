#pragma once

// Where each section and key of an INI file is, which the reader does not keep.

#include <istream>
#include <string>
#include <vector>

namespace fenkconfig {

struct IniLine {
    int number;           // the first physical line of a continued line
    bool isSection;
    std::string section;  // lower case; for a key, the section it is in
    std::string key;      // lower case; empty for a section
    bool beforeAnySection;  // a key that no section line precedes
};

// Returns the section and key lines of in, classified and folded as the reader does it.
// Blanks, comments and lines the reader rejects are left out.
std::vector<IniLine> readIniLines(std::istream& in);

}  // namespace fenkconfig
