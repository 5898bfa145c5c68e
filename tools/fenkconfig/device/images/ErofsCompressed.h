#pragma once

// The compressed files of an EROFS image: a file's logical clusters, indexed in full or compact
// form, are mapped to the extent that holds a byte, and the extent's physical cluster is
// decompressed with liblz4 (or copied, when stored plain). The last extent decompressed is kept
// for the reads that follow it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/images/ErofsFormat.h"
#include "device/images/ImageBytes.h"

namespace fenkconfig {

class ErofsCompressed {
public:
    // features: the image's incompatible set, already checked.
    ErofsCompressed(const ImageBytes& bytes, uint32_t features) : mBytes(bytes), mFeatures(features) {}
    ErofsCompressed(const ErofsCompressed&) = delete;
    ErofsCompressed& operator=(const ErofsCompressed&) = delete;

    // Fills out with the count bytes at offset of a compressed file, which the caller has checked
    // lie within its size. Returns false with *error when its indexes are damaged, it uses a flag
    // or an algorithm this reader does not know, or an extent does not decompress to its length.
    bool read(const erofs::Inode& inode, uint64_t offset, size_t count, unsigned char* out, std::string* error);

private:
    struct Map;
    struct Lcluster;
    struct Extent;
    struct CompactPack;
    bool readMap(const erofs::Inode& inode, Map* map, std::string* error) const;
    bool load(const Map& map, uint64_t lcn, Lcluster* cluster, std::string* error) const;
    bool loadFull(const Map& map, uint64_t lcn, Lcluster* cluster, std::string* error) const;
    bool loadCompact(const Map& map, uint64_t lcn, Lcluster* cluster, std::string* error) const;
    // Reads the compact pack that holds lcn's entry; false with *error when it lies beyond the image.
    bool readCompactPack(const Map& map, uint64_t lcn, CompactPack* pack, std::string* error) const;
    bool findExtent(const Map& map, uint64_t position, Extent* extent, std::string* error) const;
    bool decompress(const Map& map, const Extent& extent, std::string* error);

    const ImageBytes& mBytes;
    const uint32_t mFeatures;
    // The last extent decompressed: its inode, where it starts, its bytes.
    uint64_t mCachedNid = 0;
    uint64_t mCachedStart = 0;
    bool mCached = false;
    std::vector<unsigned char> mExtent;
};

}  // namespace fenkconfig
