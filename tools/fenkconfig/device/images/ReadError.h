#pragma once

// How the image readers say why a read failed.

#include <string>

namespace fenkconfig {

// Sets *error to why; returns false, for a reader to return at once.
inline bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

}  // namespace fenkconfig
