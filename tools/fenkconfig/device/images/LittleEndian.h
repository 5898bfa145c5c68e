#pragma once

// The numbers of on-disk formats, stored least significant byte first.

#include <cstddef>
#include <cstdint>

namespace fenkconfig {

// Returns the number held in the count bytes (up to 8) at p.
inline uint64_t littleEndian(const unsigned char* p, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | p[i];
    return value;
}

}  // namespace fenkconfig
