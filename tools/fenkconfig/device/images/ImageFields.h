#pragma once

// The rule that every image reader takes a name of a path by.

#include <string>

namespace fenkconfig {

// Returns true when name is one entry of a path: not empty, "." or "..", and without '/' or NUL.
inline bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace fenkconfig
