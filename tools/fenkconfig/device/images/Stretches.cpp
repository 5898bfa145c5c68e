/*
 * Answers one read from a list of stretches: a binary search finds the one that holds offset, then
 * a walk goes on from stretch to stretch, copying, zeroing or repeating a value, until count bytes
 * are out.
 */
#include "device/images/Stretches.h"

#include <algorithm>
#include <cstring>

namespace fenkconfig {

bool readStretches(const std::vector<Stretch>& stretches, const ImageBytes& below, uint64_t offset, void* out,
                   size_t count) {
    char* to = static_cast<char*>(out);
    // The first stretch that ends after offset.
    auto stretch = std::upper_bound(stretches.begin(), stretches.end(), offset,
                                    [](uint64_t at, const Stretch& s) { return at < s.start + s.length; });
    for (; count > 0; ++stretch) {
        if (stretch == stretches.end()) return false;
        uint64_t inside = offset - stretch->start;
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, stretch->length - inside));
        if (stretch->kind == Stretch::kRaw) {
            if (!below.read(stretch->fileOffset + inside, to, n)) return false;
        } else if (stretch->kind == Stretch::kZero) {
            memset(to, 0, n);
        } else {
            // The shift follows the place in the stretch, not in out: a fill of 0x44332211 read
            // from inside 2 gives 0x33, 0x44, 0x11.
            for (size_t i = 0; i < n; ++i) to[i] = static_cast<char>(stretch->fill >> (8 * ((inside + i) % 4)));
        }
        to += n;
        offset += n;
        count -= n;
    }
    return true;
}

}  // namespace fenkconfig
