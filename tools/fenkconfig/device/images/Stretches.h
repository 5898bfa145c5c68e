#pragma once

// Bytes laid out in stretches over the bytes below them: each stretch some of those bytes, a
// repeated 4-byte value, or zeros. A sparse image's chunks, a super partition's extents.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/images/ImageBytes.h"

namespace fenkconfig {

struct Stretch {
    uint64_t start;  // in the bytes laid out
    uint64_t length;
    enum Kind : uint8_t { kRaw, kFill, kZero } kind;
    uint32_t fill;        // a fill stretch's value, its lowest byte first
    uint64_t fileOffset;  // of a raw stretch's bytes in the bytes below
};

// Fills out with the count bytes at offset of what stretches, in order and one after another
// from 0, lay out over below. Returns false when they lie beyond the last stretch or below
// cannot be read there.
bool readStretches(const std::vector<Stretch>& stretches, const ImageBytes& below, uint64_t offset, void* out,
                   size_t count);

}  // namespace fenkconfig
