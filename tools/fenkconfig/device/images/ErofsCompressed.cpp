// A compressed file is cut into logical clusters (lclusters) of 2^lclusterBits bytes, one index
// entry each. A HEAD entry (or a PLAIN one, for data stored as it is) starts an extent at
// clusterOffset bytes into its lcluster and names the physical cluster (pcluster) that holds
// the extent; a NONHEAD entry says how far back its HEAD is (delta0) and how far ahead the next
// one (delta1). An extent runs to the next HEAD, or to the end of the file. A big pcluster's
// block count stands in the first NONHEAD after its HEAD, in place of a delta0 of 1.
//
// Full indexes are 8 bytes an entry, after an 8-byte header and 8 bytes of padding. Compact ones
// follow the header in packs, each ending in a block address that its pclusters count from:
// packs of two 16-bit entries up to a 32-byte boundary, then packs of sixteen 14-bit entries
// while a whole pack remains (when the header asks for them), then packs of two again. A NONHEAD
// that ends its pack holds delta1 in place of delta0.

#include "device/images/ErofsCompressed.h"

#include <algorithm>
#include <cstring>

#include <lz4.h>

#include "device/images/ReadError.h"

namespace fenkconfig {

using erofs::le16;
using erofs::le32;

namespace {

// The header's flags.
constexpr uint16_t kCompacted2B = 0x1;
constexpr uint16_t kBigPcluster1 = 0x2;
constexpr uint16_t kBigPcluster2 = 0x4;
constexpr uint16_t kInlinePcluster = 0x8;
constexpr uint16_t kCompactFlags = kCompacted2B | kBigPcluster1 | kBigPcluster2 | kInlinePcluster;
constexpr uint16_t kFullFlags = kBigPcluster1 | kBigPcluster2 | kInlinePcluster;
// In a NONHEAD's delta0, when the header allows big pclusters: it holds its pcluster's block count.
constexpr uint16_t kBlockCount = 0x800;

enum Type : uint8_t { kPlain = 0, kHead1 = 1, kNonHead = 2, kHead2 = 3 };

// The format's largest pcluster is 1 MiB.
constexpr uint32_t kMaxPclusterBlocks = (1 << 20) / erofs::kBlockSize;
// mkfs.erofs makes extents of a few MiB; a longer one would cost more memory than a read should.
constexpr uint64_t kMaxExtent = 64 << 20;

const char* const kAlgorithms[] = {"lz4", "lzma", "deflate", "zstd"};

std::string inode(uint64_t nid) { return "inode " + std::to_string(nid); }

bool damaged(std::string* error, uint64_t nid, uint64_t lcn) {
    return fail(error, inode(nid) + " has a damaged compression index at cluster " + std::to_string(lcn));
}

}  // namespace

struct ErofsCompressed::Map {
    const erofs::Inode* inode;
    unsigned lclusterBits;
    uint64_t lclusters;
    uint16_t flags;
    uint8_t algorithms;  // head 1's in the low nibble, head 2's in the high one
    uint16_t inlineSize;
    bool compact;
    uint64_t entries;  // where the first entry is
    uint64_t initial4B;  // compact: the entries in 4-byte packs before the 2-byte ones
    uint64_t compacted2B;  // compact: the entries in 2-byte packs
    uint64_t end;  // the byte after the last entry, where an inline pcluster starts
};

struct ErofsCompressed::Lcluster {
    uint8_t type = kPlain;
    uint32_t clusterOffset = 0;  // a HEAD's
    uint64_t block = 0;  // a HEAD's pcluster
    uint32_t delta0 = 0;  // a NONHEAD's
    uint32_t delta1 = 0;  // a NONHEAD's; 0 when its entry does not tell
    uint32_t blockCount = 0;  // a NONHEAD's, when it holds one
};

struct ErofsCompressed::Extent {
    uint64_t start;
    uint64_t end;
    uint8_t type;
    uint64_t block;
    uint32_t blocks;
    bool inlined;
};

bool ErofsCompressed::readMap(const erofs::Inode& file, Map* map, std::string* error) const {
    uint64_t header = (file.dataStart + 7) & ~uint64_t{7};
    unsigned char h[8];
    if (!mBytes.read(header, h, sizeof(h))) {
        return fail(error, inode(file.nid) + " has its compression header beyond the image");
    }
    map->inode = &file;
    map->inlineSize = le16(h + 2);
    map->flags = le16(h + 4);
    map->algorithms = h[6];
    map->compact = file.layout == erofs::kCompressedCompact;
    uint16_t unknown = map->flags & ~(map->compact ? kCompactFlags : kFullFlags);
    if (unknown != 0) {
        return fail(error, inode(file.nid) + " uses bit " + std::to_string(__builtin_ctz(unknown)) +
                                   " of the compression flags, which this reader does not know");
    }
    // Bit 7 keeps the whole file apart, in the packed inode of a later feature.
    if ((h[7] & ~7) != 0) {
        return fail(error, inode(file.nid) + " uses bit " + std::to_string(__builtin_ctz(h[7] & ~7)) +
                                   " of the cluster bits, which this reader does not know");
    }
    map->lclusterBits = erofs::kBlockBits + (h[7] & 7);
    if (map->compact && map->lclusterBits != erofs::kBlockBits &&
        (map->lclusterBits > 14 || (map->flags & kCompacted2B) != 0)) {
        return fail(error, inode(file.nid) + " has compact indexes for clusters larger than they can hold");
    }
    uint64_t mask = (uint64_t{1} << map->lclusterBits) - 1;
    map->lclusters = (file.size >> map->lclusterBits) + ((file.size & mask) != 0);
    uint64_t bytes;
    if (map->compact) {
        map->entries = header + 8;
        map->initial4B = ((32 - map->entries % 32) / 4) & 7;
        map->compacted2B = 0;
        if ((map->flags & kCompacted2B) != 0 && map->lclusters > map->initial4B) {
            map->compacted2B = (map->lclusters - map->initial4B) & ~uint64_t{15};
        }
        bytes = (map->lclusters - map->compacted2B + 1) / 2 * 8 + map->compacted2B * 2;
    } else {
        map->entries = header + 16;
        bytes = map->lclusters * 8;
    }
    // lclusters < 2^52, so bytes cannot overflow; the image's offsets can.
    if (__builtin_add_overflow(map->entries, bytes, &map->end)) {
        return fail(error, inode(file.nid) + " has its compression index beyond the image");
    }
    return true;
}

bool ErofsCompressed::load(const Map& map, uint64_t lcn, Lcluster* cluster, std::string* error) const {
    *cluster = Lcluster();
    return map.compact ? loadCompact(map, lcn, cluster, error) : loadFull(map, lcn, cluster, error);
}

bool ErofsCompressed::loadFull(const Map& map, uint64_t lcn, Lcluster* cluster, std::string* error) const {
    unsigned char e[8];
    if (!mBytes.read(map.entries + lcn * 8, e, sizeof(e))) {
        return fail(error, inode(map.inode->nid) + " has its compression index beyond the image");
    }
    uint16_t advise = le16(e);
    if ((advise & ~3) != 0) return damaged(error, map.inode->nid, lcn);
    cluster->type = static_cast<uint8_t>(advise);
    if (cluster->type != kNonHead) {
        cluster->clusterOffset = le16(e + 2);
        cluster->block = le32(e + 4);
        return true;
    }
    uint16_t delta0 = le16(e + 4);
    bool count = (map.flags & (kBigPcluster1 | kBigPcluster2)) != 0 && (delta0 & kBlockCount) != 0;
    cluster->blockCount = count ? delta0 & ~kBlockCount : 0;
    cluster->delta0 = count ? 1 : delta0;
    cluster->delta1 = le16(e + 6);
    return true;
}

// A pack of compact index entries as read, and where an lcluster's entry is in it.
struct ErofsCompressed::CompactPack {
    unsigned char bytes[32];
    unsigned perPack;  // entries: 16 of 14 bits, or 2 of 16
    unsigned bits;     // of an entry
    unsigned size;     // in bytes, the block address that ends it included
    unsigned lclusterBits;
    bool big;        // the header allows big pclusters
    unsigned pos;    // the lcluster's entry
    uint64_t first;  // the pack's first lcluster

    // Returns entry k's type, with its low bits in *lo.
    uint8_t entry(unsigned k, uint32_t* lo) const {
        unsigned bit = k * bits;
        uint32_t value = le32(bytes + bit / 8) >> (bit % 8);
        *lo = value & ((1u << lclusterBits) - 1);
        return static_cast<uint8_t>((value >> lclusterBits) & 3);
    }

    // Returns true when a NONHEAD's low bits hold its pcluster's block count.
    bool holdsCount(uint32_t lo) const { return big && (lo & kBlockCount) != 0; }

    // Returns the block of the pcluster that the HEAD at pos names. Without big pclusters the
    // pack's address is the block before its first pcluster; with them it is the first pcluster
    // counted in the pack, where a count may come first for a HEAD that ends the pack before. The
    // pclusters before this one follow: each a count, or a block for a HEAD without one.
    uint64_t headBlock() const {
        uint64_t block = le32(bytes + size - 4) + (big ? 0 : 1);
        for (unsigned k = 0; k < pos; ++k) {
            uint32_t lo;
            uint32_t next;
            if (entry(k, &lo) != kNonHead) {
                if (big && entry(k + 1, &next) == kNonHead && holdsCount(next)) continue;
                block += 1;
            } else if (holdsCount(lo)) {
                block += lo & ~kBlockCount;
            }
        }
        return block;
    }

    // Fills in the deltas (or block count) of the NONHEAD at pos, whose low bits are lo; the
    // file's lclusters end a last pack early.
    void loadNonHead(uint32_t lo, uint64_t lclusters, Lcluster* cluster) const {
        if (holdsCount(lo)) {
            cluster->blockCount = lo & ~kBlockCount;
            cluster->delta0 = 1;
        } else if (pos + 1 < perPack) {
            cluster->delta0 = lo;
        } else {
            cluster->delta1 = lo;
            uint32_t before;
            uint8_t type = entry(pos - 1, &before);
            cluster->delta0 = type != kNonHead || holdsCount(before) ? 1 : before + 1;
        }
        // Ahead in the pack: its next HEAD, or the delta1 of its last entry.
        for (unsigned k = pos + 1; cluster->delta1 == 0 && k < perPack && first + k < lclusters; ++k) {
            uint32_t ahead;
            if (entry(k, &ahead) != kNonHead) {
                cluster->delta1 = k - pos;
            } else if (k + 1 == perPack && !holdsCount(ahead) && ahead != 0) {
                cluster->delta1 = k - pos + ahead;
            }
        }
    }
};

bool ErofsCompressed::readCompactPack(const Map& map, uint64_t lcn, CompactPack* pack, std::string* error) const {
    uint64_t base = map.entries;
    uint64_t index = lcn;
    bool small = false;
    if (lcn >= map.initial4B && lcn < map.initial4B + map.compacted2B) {
        base += map.initial4B * 4;
        index -= map.initial4B;
        small = true;
    } else if (lcn >= map.initial4B) {
        base += map.initial4B * 4 + map.compacted2B * 2;
        index -= map.initial4B + map.compacted2B;
    }
    pack->perPack = small ? 16 : 2;
    pack->bits = small ? 14 : 16;
    pack->size = small ? 32 : 8;
    pack->lclusterBits = map.lclusterBits;
    pack->big = (map.flags & (kBigPcluster1 | kBigPcluster2)) != 0;
    pack->pos = static_cast<unsigned>(index % pack->perPack);
    pack->first = lcn - pack->pos;
    if (!mBytes.read(base + index / pack->perPack * pack->size, pack->bytes, pack->size)) {
        return fail(error, inode(map.inode->nid) + " has its compression index beyond the image");
    }
    return true;
}

bool ErofsCompressed::loadCompact(const Map& map, uint64_t lcn, Lcluster* cluster, std::string* error) const {
    CompactPack pack;
    if (!readCompactPack(map, lcn, &pack, error)) return false;
    uint32_t lo;
    cluster->type = pack.entry(pack.pos, &lo);
    if (cluster->type == kNonHead) {
        pack.loadNonHead(lo, map.lclusters, cluster);
    } else {
        cluster->clusterOffset = lo;
        cluster->block = pack.headBlock();
    }
    return true;
}

bool ErofsCompressed::findExtent(const Map& map, uint64_t position, Extent* extent, std::string* error) const {
    const uint64_t nid = map.inode->nid;
    const uint64_t clusterSize = uint64_t{1} << map.lclusterBits;
    uint64_t lcn = position >> map.lclusterBits;
    Lcluster cluster;
    if (!load(map, lcn, &cluster, error)) return false;
    // An extent that starts further into the lcluster: the byte is the previous extent's.
    if (cluster.type != kNonHead && cluster.clusterOffset > (position & (clusterSize - 1))) {
        if (lcn == 0) return damaged(error, nid, lcn);
        if (!load(map, --lcn, &cluster, error)) return false;
    }
    uint64_t head = lcn;
    if (cluster.type == kNonHead) {
        if (cluster.delta0 == 0 || cluster.delta0 > lcn) return damaged(error, nid, lcn);
        head = lcn - cluster.delta0;
        if (!load(map, head, &cluster, error)) return false;
        if (cluster.type == kNonHead) return damaged(error, nid, head);
    }
    if (cluster.clusterOffset >= clusterSize) return damaged(error, nid, head);
    extent->start = head * clusterSize + cluster.clusterOffset;
    extent->type = cluster.type;
    extent->block = cluster.block;
    extent->blocks = 1;
    extent->end = map.inode->size;
    for (uint64_t next = head + 1; next < map.lclusters;) {
        if ((next - head - 1) * clusterSize > kMaxExtent) break;  // refused below
        if (!load(map, next, &cluster, error)) return false;
        if (cluster.type != kNonHead) {
            extent->end = std::min(extent->end, next * clusterSize + cluster.clusterOffset);
            break;
        }
        if (next == head + 1 && cluster.blockCount != 0) extent->blocks = cluster.blockCount;
        next += cluster.delta1 != 0 ? cluster.delta1 : 1;
    }
    if (extent->start > position || extent->end <= position) return damaged(error, nid, lcn);
    if (extent->end - extent->start > kMaxExtent) {
        return fail(error, inode(nid) + " has an extent longer than the 64 MiB this reader takes");
    }
    extent->inlined = (map.flags & kInlinePcluster) != 0 && extent->end == map.inode->size;
    return true;
}

bool ErofsCompressed::decompress(const Map& map, const Extent& extent, std::string* error) {
    const uint64_t nid = map.inode->nid;
    mCached = false;
    uint64_t position = map.end;
    size_t packedSize = map.inlineSize;
    if (!extent.inlined) {
        if (extent.blocks > kMaxPclusterBlocks) {
            return fail(error, inode(nid) + " has a physical cluster of " + std::to_string(extent.blocks) +
                                       " blocks, more than the format's 1 MiB");
        }
        position = extent.block * erofs::kBlockSize;
        packedSize = extent.blocks * erofs::kBlockSize;
    }
    if (packedSize == 0) return damaged(error, nid, extent.start >> map.lclusterBits);
    std::vector<unsigned char> packed(packedSize);
    if (!mBytes.read(position, packed.data(), packed.size())) {
        return fail(error, inode(nid) + " has compressed data beyond the image");
    }
    const size_t length = extent.end - extent.start;
    mExtent.resize(length);
    if (extent.type == kPlain) {
        if (length > packed.size()) return damaged(error, nid, extent.start >> map.lclusterBits);
        memcpy(mExtent.data(), packed.data(), length);
    } else {
        unsigned algorithm = extent.type == kHead1 ? map.algorithms & 0xf : map.algorithms >> 4;
        if (algorithm != 0) {
            std::string name = algorithm < 4 ? kAlgorithms[algorithm] : "algorithm " + std::to_string(algorithm);
            return fail(error, inode(nid) + " is compressed with " + name + ", which this reader does not know");
        }
        const char* source = reinterpret_cast<const char*>(packed.data());
        char* out = reinterpret_cast<char*>(mExtent.data());
        int size = static_cast<int>(packed.size());
        int made;
        if ((mFeatures & erofs::kZeroPadding) != 0) {
            // The data ends the pcluster, after zeros; a block of LZ4 never starts with one.
            auto data = std::find_if(packed.begin(), packed.end(), [](unsigned char b) { return b != 0; });
            int skipped = static_cast<int>(data - packed.begin());
            made = LZ4_decompress_safe(source + skipped, out, size - skipped, static_cast<int>(length));
        } else {
            made = LZ4_decompress_safe_partial(source, out, size, static_cast<int>(length), static_cast<int>(length));
        }
        if (made < 0 || static_cast<size_t>(made) != length) {
            return fail(error, inode(nid) + " has an extent at byte " + std::to_string(extent.start) +
                                       " that does not decompress to its " + std::to_string(length) + " bytes");
        }
    }
    mCachedNid = nid;
    mCachedStart = extent.start;
    mCached = true;
    return true;
}

bool ErofsCompressed::read(const erofs::Inode& file, uint64_t offset, size_t count, unsigned char* out,
                           std::string* error) {
    if (count == 0) return true;
    Map map;
    if (!readMap(file, &map, error)) return false;
    while (count > 0) {
        Extent extent;
        if (!findExtent(map, offset, &extent, error)) return false;
        bool cached = mCached && mCachedNid == file.nid && mCachedStart == extent.start &&
                      mExtent.size() == extent.end - extent.start;
        if (!cached && !decompress(map, extent, error)) return false;
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, extent.end - offset));
        memcpy(out, mExtent.data() + (offset - extent.start), n);
        out += n;
        offset += n;
        count -= n;
    }
    return true;
}

}  // namespace fenkconfig
