#pragma once

// What the EROFS reader and its compressed-file part share of the on-disk format: the block
// size, the features and data layouts they read, and an inode as they read it.

#include <cstdint>

namespace fenkconfig {
namespace erofs {

// Every image that Android and mkfs.erofs make has 4 KiB blocks.
constexpr unsigned kBlockBits = 12;
constexpr uint64_t kBlockSize = uint64_t{1} << kBlockBits;
// A block address that stands for a hole.
constexpr uint32_t kNoBlock = 0xffffffff;

// The incompatible features read; any other bit is refused.
constexpr uint32_t kZeroPadding = 0x1;  // compressed data ends at the end of its cluster
constexpr uint32_t kBigPclusters = 0x2;  // also: compression settings follow the superblock
constexpr uint32_t kChunkedFiles = 0x4;
constexpr uint32_t kDeviceTable = 0x8;  // also: a second algorithm in compressed files
constexpr uint32_t kTailPacking = 0x10;  // a compressed file's last cluster beside its inode
constexpr uint32_t kKnownFeatures = kZeroPadding | kBigPclusters | kChunkedFiles | kDeviceTable | kTailPacking;

enum Layout : uint8_t {
    kFlatPlain = 0,
    kCompressedFull = 1,
    kFlatInline = 2,
    kCompressedCompact = 3,
    kChunkBased = 4,
};

// An inode as read from the image.
struct Inode {
    uint64_t nid = 0;
    uint64_t dataStart = 0;  // the byte after the inode and its xattrs
    uint64_t size = 0;
    uint32_t u = 0;  // by layout: the first block, the chunk format; a device's number
    uint16_t mode = 0;
    uint8_t layout = kFlatPlain;
};

inline uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
inline uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

}  // namespace erofs
}  // namespace fenkconfig
