#pragma once

// The rules that every image reader reads its bytes and names by.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fenkconfig {

// Returns the unsigned little-endian number of bytes (at most 4) at p.
inline uint32_t littleEndian(const unsigned char* p, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = value << 8 | p[i];
    return value;
}

// Returns true when name is one entry of a path: not empty, "." or "..", and without '/' or NUL.
inline bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace fenkconfig
