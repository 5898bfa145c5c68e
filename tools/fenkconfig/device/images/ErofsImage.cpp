// The EROFS layout: a 128-byte superblock at byte 1024 (a CRC32C of the rest of its block when
// its compatible set asks for one, the block size, the incompatible set, the root's inode,
// where inodes start); inodes of 32 or 64 bytes at 32-byte slots, each followed by its xattrs
// and then, by its layout, the tail of its data, its chunk map or its compression index;
// directories as blocks of 12-byte entries (inode, name offset, type) and then their names,
// sorted by their bytes within a block and across blocks.

#include "device/images/ErofsImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <ext2fs/ext2fs.h>

#include "device/images/ImageFields.h"
#include "device/images/ReadError.h"

namespace fenkconfig {

using erofs::le16;
using erofs::le32;
using erofs::le64;

namespace {

// Opens an image by checking its superblock and root inode, then answers lookups, listings and
// reads straight from the image bytes. Each request starts from an inode number, the root's or the
// one a lookup stored in an entry's id, and reads that inode again. Directories and files share
// one data path that branches on the inode's layout, so a directory block may itself be inline,
// chunked or compressed. Callers of that path must keep the range within the inode's size. A path
// that names nothing is an answer, not an error, while damage returns false with a message.
constexpr uint32_t kMagic = 0xe0f5e1e2;
constexpr uint64_t kSuperblockAt = 1024;
constexpr uint32_t kChecksummed = 0x1;  // in the compatible set
// An inode number counts 32-byte slots, so inode 36 starts 36 << 5 = 1152 bytes after the inode
// area begins.
constexpr unsigned kSlotBits = 5;
// Bit 0 tells the 64-byte form from the 32-byte one and bits 1 to 3 hold the layout.
constexpr uint16_t kFormatBits = 0xf;  // version and layout
constexpr size_t kDirEntrySize = 12;
constexpr size_t kMaxName = 255;
constexpr uint16_t kChunkIndexes = 0x20;  // 8-byte chunk indexes, else 4-byte block addresses
// The low five bits give the chunk size and the sixth is kChunkIndexes.
constexpr uint16_t kChunkFormatBits = 0x3f;

std::string inode(uint64_t nid) { return "inode " + std::to_string(nid); }

// Returns true when a directory entry's type code (0: not said) is that of an inode's mode.
bool sameType(uint8_t code, uint16_t mode) {
    // Code 0 returns before the table is used, and code < 8 keeps a byte from the image from
    // indexing past its end.
    static const uint16_t kModes[] = {0, S_IFREG, S_IFDIR, S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK, S_IFLNK};
    return code == 0 || (code < 8 && kModes[code] == (mode & S_IFMT));
}

// Rounds up without adding to size, which could overflow near the top of the range: 4097 gives 1 +
// 1 = 2 blocks, 4096 gives 1 and 0 gives 0.
uint64_t blocksOf(uint64_t size) { return (size >> erofs::kBlockBits) + ((size & (erofs::kBlockSize - 1)) != 0); }

bool damagedDirectory(std::string* error, uint64_t nid, uint64_t block) {
    return fail(error, "directory " + inode(nid) + " is damaged in block " + std::to_string(block));
}

}  // namespace

std::unique_ptr<ErofsImage> ErofsImage::open(std::shared_ptr<const ImageBytes> bytes, std::string* error) {
    unsigned char sb[128];
    if (!bytes->read(kSuperblockAt, sb, sizeof(sb))) {
        *error = "it is too short to hold an EROFS superblock";
        return nullptr;
    }
    auto refuse = [error](const std::string& why) {
        *error = why;
        return nullptr;
    };
    if (le32(sb) != kMagic) return refuse("it is not an EROFS image");
    // Checked before the checksum, whose length is worked out from a 4096-byte block.
    if (sb[12] != erofs::kBlockBits) {
        return refuse("its blocks are of 2^" + std::to_string(sb[12]) + " bytes; this reader reads 4096-byte ones");
    }
    if ((le32(sb + 8) & kChecksummed) != 0) {
        // Over the rest of the first block, the checksum's own field as zeros.
        std::vector<unsigned char> rest(erofs::kBlockSize - kSuperblockAt);
        if (!bytes->read(kSuperblockAt, rest.data(), rest.size())) return refuse("it is cut short in its first block");
        // The stored checksum was taken with its own four bytes as zeros. Only the copy is
        // cleared, so sb still holds the value to compare with.
        memset(rest.data() + 4, 0, 4);
        // The CRC starts from all ones and is compared as it comes out, with no final inversion.
        if (ext2fs_crc32c_le(~0u, rest.data(), rest.size()) != le32(sb + 4)) {
            return refuse("its superblock fails its checksum");
        }
    }
    uint32_t unknown = le32(sb + 0x50) & ~erofs::kKnownFeatures;
    if (unknown != 0) {
        // __builtin_ctz is undefined for 0, so it runs only once a bit is known to be set; 0x20
        // would be reported as bit 5.
        return refuse("it uses feature bit " + std::to_string(__builtin_ctz(unknown)) +
                      " of the incompatible set, which this reader does not know");
    }
    if (uint16_t devices = le16(sb + 0x56); devices != 0) {
        return refuse("it keeps data on " + std::to_string(devices) + " more devices, which this reader does not read");
    }
    if (sb[0x5a] != 0) {
        return refuse("its directory blocks are larger than its blocks, which this reader does not read");
    }
    uint64_t blocks = le32(sb + 0x24);
    // A 32-bit count times 4096 stays below 2^44, so the product can't overflow. An image longer
    // than its count is accepted.
    if (blocks * erofs::kBlockSize > bytes->size()) {
        return refuse("it is cut short: it holds " + std::to_string(bytes->size()) + " bytes of the " +
                      std::to_string(blocks * erofs::kBlockSize) + " its superblock counts");
    }
    uint64_t metaStart = uint64_t{le32(sb + 0x28)} * erofs::kBlockSize;
    std::unique_ptr<ErofsImage> image(new ErofsImage(std::move(bytes), le32(sb + 0x50), metaStart, le16(sb + 0x0e)));
    erofs::Inode root;
    if (!image->readInode(image->mRoot, &root, error)) return nullptr;
    if (entryTypeOfMode(root.mode) != ImageEntry::Type::kDirectory) return refuse("its root is not a directory");
    return image;
}

bool ErofsImage::readInode(uint64_t nid, erofs::Inode* out, std::string* error) const {
    uint64_t size = mBytes->size();
    unsigned char raw[64];
    uint64_t position = mMetaStart + (nid << kSlotBits);
    // Both forms in one read where the image holds 64 bytes there.
    size_t got = mMetaStart > size || nid > (size - mMetaStart) >> kSlotBits
                         ? 0
                         : static_cast<size_t>(std::min<uint64_t>(sizeof(raw), size - position));
    if (got < 32 || !mBytes->read(position, raw, got)) return fail(error, inode(nid) + " lies beyond the image");
    uint16_t format = le16(raw);
    if ((format & ~kFormatBits) != 0) {
        return fail(error, inode(nid) + " uses bit " + std::to_string(__builtin_ctz(format & ~kFormatBits)) +
                                   " of the inode format, which this reader does not know");
    }
    bool extended = (format & 1) != 0;
    if (extended && got < 64) return fail(error, inode(nid) + " lies beyond the image");
    out->nid = nid;
    // The format check above leaves at most 15, so the layout is at most 7 and fits the byte;
    // format 5, for example, is the 64-byte form with layout 2.
    out->layout = static_cast<uint8_t>(format >> 1);
    if (out->layout > erofs::kChunkBased) {
        return fail(error, inode(nid) + " has an unknown data layout " + std::to_string(out->layout));
    }
    uint16_t xattrs = le16(raw + 2);  // a 12-byte header and 4-byte units after it
    out->mode = le16(raw + 4);
    out->size = extended ? le64(raw + 8) : le32(raw + 8);
    out->u = le32(raw + 16);
    // The count includes the header as its first unit: 0 means no xattrs, 1 the 12-byte header
    // alone, and 3 means 12 + 4 * 2 = 20 bytes.
    out->dataStart = position + (extended ? 64 : 32) + (xattrs == 0 ? 0 : 12 + 4 * (uint64_t{xattrs} - 1));
    if (entryTypeOfMode(out->mode) == ImageEntry::Type::kNone) return fail(error, inode(nid) + " has an unknown file type");
    return true;
}

bool ErofsImage::readData(const erofs::Inode& file, uint64_t offset, size_t count, unsigned char* out,
                          std::string* error) {
    // An empty file can only be read with count 0, and stopping here keeps readInline from
    // computing size - 1 on a size of 0.
    if (count == 0) return true;
    switch (file.layout) {
        case erofs::kFlatPlain: {
            uint64_t start = uint64_t{file.u} * erofs::kBlockSize;
            if (offset > UINT64_MAX - start || !mBytes->read(start + offset, out, count)) {
                return fail(error, inode(file.nid) + " has data beyond the image");
            }
            return true;
        }
        case erofs::kFlatInline:
            return readInline(file, offset, count, out, error);
        case erofs::kChunkBased:
            return readChunks(file, offset, count, out, error);
        // readInode refuses layouts above kChunkBased, so only the two compressed ones arrive
        // here.
        default:
            return mCompressed.read(file, offset, count, out, error);
    }
}

bool ErofsImage::readInline(const erofs::Inode& file, uint64_t offset, size_t count, unsigned char* out,
                            std::string* error) const {
    // Whole blocks from the first one; the last block's bytes beside the inode.
    uint64_t tail = (file.size - 1) & ~(erofs::kBlockSize - 1);
    // A read may straddle the two areas. Once this part is copied, any bytes left start exactly at
    // tail.
    if (offset < tail) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, tail - offset));
        if (!mBytes->read(uint64_t{file.u} * erofs::kBlockSize + offset, out, n)) {
            return fail(error, inode(file.nid) + " has data beyond the image");
        }
        out += n;
        offset += n;
        count -= n;
        if (count == 0) return true;
    }
    // The inline bytes must end within the block they start in: from byte 4000 of a block, 96
    // bytes fit and 97 are refused.
    if ((file.dataStart & (erofs::kBlockSize - 1)) + (file.size - tail) > erofs::kBlockSize) {
        return fail(error, inode(file.nid) + " has inline data that runs past its block");
    }
    if (!mBytes->read(file.dataStart + (offset - tail), out, count)) {
        return fail(error, inode(file.nid) + " has data beyond the image");
    }
    return true;
}

bool ErofsImage::readChunks(const erofs::Inode& file, uint64_t offset, size_t count, unsigned char* out,
                            std::string* error) const {
    uint16_t format = static_cast<uint16_t>(file.u);
    if ((format & ~kChunkFormatBits) != 0) {
        return fail(error, inode(file.nid) + " uses bit " + std::to_string(__builtin_ctz(format & ~kChunkFormatBits)) +
                                   " of the chunk format, which this reader does not know");
    }
    // The field adds 0 to 31 to the block bits, so 3 gives 15 bits, or 32 KiB chunks, and the
    // largest shift is 43, which 64 bits hold.
    const unsigned chunkBits = erofs::kBlockBits + (format & 0x1f);
    const uint64_t chunkSize = uint64_t{1} << chunkBits;
    const unsigned unit = (format & kChunkIndexes) != 0 ? 8 : 4;
    // Rounds the map's start up to a multiple of its entry size: byte 52 becomes 56 for 8-byte
    // entries and stays 52 for 4-byte ones.
    const uint64_t map = (file.dataStart + unit - 1) & ~uint64_t{unit - 1};
    while (count > 0) {
        // With 32 KiB chunks, offset 70000 is in chunk 2 at byte 4464, so the first pass copies at
        // most 28304 bytes and later passes start at a chunk's beginning.
        uint64_t chunk = offset >> chunkBits;
        uint64_t within = offset & (chunkSize - 1);
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, chunkSize - within));
        unsigned char e[8];
        uint64_t at;
        if (__builtin_add_overflow(map, chunk * unit, &at) || !mBytes->read(at, e, unit)) {
            return fail(error, inode(file.nid) + " has its chunk map beyond the image");
        }
        if (unit == 8 && le16(e + 2) != 0) {
            return fail(error, inode(file.nid) + " keeps a chunk on another device, which this reader does not read");
        }
        uint32_t block = le32(unit == 8 ? e + 4 : e);
        // A hole has no bytes in the image and reads as zeros.
        if (block == erofs::kNoBlock) {
            memset(out, 0, n);
        } else if (!mBytes->read(uint64_t{block} * erofs::kBlockSize + within, out, n)) {
            return fail(error, inode(file.nid) + " has data beyond the image");
        }
        out += n;
        offset += n;
        count -= n;
    }
    return true;
}

// index must be below blocksOf(dir.size), or the length left would wrap; find and list both keep
// to that. The entries' names are views into block->bytes, so they hold only until the block is
// filled again.
bool ErofsImage::readDirBlock(const erofs::Inode& dir, uint64_t index, DirBlock* block, std::string* error) {
    uint64_t start = index * erofs::kBlockSize;
    size_t length = static_cast<size_t>(std::min(erofs::kBlockSize, dir.size - start));
    block->bytes.resize(length);
    if (!readData(dir, start, length, block->bytes.data(), error)) return false;
    const unsigned char* p = block->bytes.data();
    // Names begin right after the entries, so the first name's offset also gives their number: 36
    // means three entries. Requiring it to be below length keeps every entry inside the block.
    uint16_t first = length < kDirEntrySize ? 0 : le16(p + 8);
    if (first < kDirEntrySize || first % kDirEntrySize != 0 || first >= length) {
        return damagedDirectory(error, dir.nid, index);
    }
    size_t count = first / kDirEntrySize;
    block->entries.clear();
    block->entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* e = p + i * kDirEntrySize;
        size_t begin = le16(e + 8);
        // Names store no length: each ends where the next begins, and the last at the end of the
        // block.
        size_t end = i + 1 < count ? le16(e + kDirEntrySize + 8) : length;
        // The last name may be followed by zeros to the end of the block.
        while (i + 1 == count && end > begin && p[end - 1] == 0) --end;
        if (end <= begin || end > length || end - begin > kMaxName) return damagedDirectory(error, dir.nid, index);
        std::string_view name(reinterpret_cast<const char*>(p) + begin, end - begin);
        // Requiring each name to be strictly greater than the one before also refuses duplicates,
        // and the binary searches in find depend on this order.
        if (memchr(name.data(), '/', name.size()) != nullptr || memchr(name.data(), 0, name.size()) != nullptr ||
            (i > 0 && block->entries.back().name >= name)) {
            return damagedDirectory(error, dir.nid, index);
        }
        block->entries.push_back({name, le64(e), e[10]});
    }
    return true;
}

bool ErofsImage::find(const erofs::Inode& dir, std::string_view name, const DirEntry** found, DirBlock* block,
                      std::string* error) {
    *found = nullptr;
    // The last block whose first name is not after name: the only one that can hold it.
    uint64_t low = 0;
    uint64_t high = blocksOf(dir.size);
    bool any = false;
    DirBlock probe;
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (!readDirBlock(dir, middle, &probe, error)) return false;
        if (probe.entries.front().name <= name) {
            // Keeps the best candidate so far in *block while probe takes the old buffers for the
            // next read. Swapping vectors leaves their storage in place, so the name views stay
            // valid.
            std::swap(*block, probe);
            any = true;
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // The directory is empty or name sorts before its first entry, so no block was kept to search.
    if (!any) return true;
    auto it = std::lower_bound(block->entries.begin(), block->entries.end(), name,
                               [](const DirEntry& e, std::string_view n) { return e.name < n; });
    // *found points into *block, so the caller must keep that block alive and unchanged while
    // using it.
    if (it != block->entries.end() && it->name == name) *found = &*it;
    return true;
}

// Walks the path from the root one name at a time; an empty path gives the root itself. Links are
// not followed: one in the middle of a path is no directory, so the path counts as absent.
bool ErofsImage::lookUp(const std::string& path, ImageEntry* entry, std::string* error) {
    *entry = ImageEntry();
    erofs::Inode current;
    if (!readInode(mRoot, &current, error)) return false;
    for (size_t begin = 0; begin < path.size();) {
        size_t end = std::min(path.find('/', begin), path.size());
        std::string_view name(path.data() + begin, end - begin);
        // Names are separated by single slashes, with none at either end: "/a" yields an empty
        // first name, and "a/" is caught because its slash is the last character.
        if (name.empty() || name == "." || name == ".." || end + 1 == path.size()) {
            return fail(error, "a path with an empty, \".\" or \"..\" name");
        }
        if (entryTypeOfMode(current.mode) != ImageEntry::Type::kDirectory || name.size() > kMaxName) return true;
        DirBlock block;
        const DirEntry* found;
        if (!find(current, name, &found, &block, error)) return false;
        if (found == nullptr) return true;
        // Saved for the message below, since the next readInode overwrites current.
        uint64_t parent = current.nid;
        uint8_t code = found->type;
        if (!readInode(found->nid, &current, error)) return false;
        if (!sameType(code, current.mode)) {
            return fail(error, "directory " + inode(parent) + " names " + inode(current.nid) +
                                       " as another type than it has");
        }
        begin = end + 1;
    }
    entry->type = entryTypeOfMode(current.mode);
    entry->size = current.size;
    entry->id = current.nid;
    return true;
}

bool ErofsImage::list(const ImageEntry& dir, size_t maxNames, std::vector<std::string>* names, std::string* error) {
    names->clear();
    erofs::Inode directory;
    if (!readInode(dir.id, &directory, error)) return false;
    if (entryTypeOfMode(directory.mode) != ImageEntry::Type::kDirectory) {
        return fail(error, inode(dir.id) + " is not a directory");
    }
    DirBlock block;
    std::string last;
    for (uint64_t index = 0, blocks = blocksOf(directory.size); index < blocks; ++index) {
        if (!readDirBlock(directory, index, &block, error)) return false;
        // Order is checked within a block by readDirBlock and between blocks here, so a name
        // repeated across blocks is refused too.
        if (index > 0 && block.entries.front().name <= last) return damagedDirectory(error, dir.id, index);
        for (const DirEntry& e : block.entries) {
            if (e.name == "." || e.name == "..") continue;
            // Tested before adding, so exactly maxNames names are allowed; "." and ".." don't
            // count.
            if (names->size() == maxNames) {
                return fail(error, "directory " + inode(dir.id) + " holds more than " + std::to_string(maxNames) +
                                           " names");
            }
            names->emplace_back(e.name);
        }
        // Copied into a string because the next readDirBlock reuses the bytes that the view points
        // to.
        last = block.entries.back().name;
    }
    return true;
}

bool ErofsImage::read(const ImageEntry& entry, uint64_t offset, size_t count, void* out, std::string* error) {
    erofs::Inode file;
    if (!readInode(entry.id, &file, error)) return false;
    ImageEntry::Type type = entryTypeOfMode(file.mode);
    if (type != ImageEntry::Type::kFile && type != ImageEntry::Type::kLink) {
        return fail(error, inode(entry.id) + " is not a file or a link");
    }
    // Testing offset first keeps the subtraction from wrapping. For a 10-byte file, 3 bytes at 8
    // are refused, while 0 bytes at 10 pass. This establishes the range that readData relies on,
    // from the inode's size rather than the entry's.
    if (offset > file.size || count > file.size - offset) {
        return fail(error, inode(entry.id) + " holds " + std::to_string(file.size) + " bytes; " +
                                   std::to_string(count) + " at " + std::to_string(offset) + " lie beyond them");
    }
    return readData(file, offset, count, static_cast<unsigned char*>(out), error);
}

}  // namespace fenkconfig
