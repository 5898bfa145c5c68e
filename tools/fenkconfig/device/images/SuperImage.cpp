// The super layout: 4096 bytes reserved, the geometry at 4096 and its backup at 8192 (4096 bytes
// each, a 52-byte struct: magic, size, SHA-256, metadata size, slot count, block size), then the
// primary metadata copy of each slot and after them each slot's backup, metadata-size bytes apart.
// A copy is a header (128 bytes up to version 10.1, 256 from 10.2: magic, version, sizes, the
// SHA-256 of the header and of the tables, four table descriptors) and its tables right after
// it: partitions, extents, groups, block devices. Extents count 512-byte sectors of a block
// device; this image is block device 0.

#include "device/images/SuperImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include <nettle/sha2.h>

#include "device/images/LittleEndian.h"
#include "device/images/ReadError.h"

namespace fenkconfig {

namespace {

constexpr uint64_t kReserved = 4096;
constexpr uint64_t kGeometrySize = 4096;
constexpr uint32_t kGeometryMagic = 0x616c4467;
constexpr size_t kGeometryStruct = 52;
constexpr uint32_t kHeaderMagic = 0x414c5030;
constexpr uint16_t kMajorVersion = 10;
constexpr uint16_t kLastMinorVersion = 2;
constexpr uint32_t kShortHeader = 128;  // versions 10.0 and 10.1
constexpr uint32_t kLongHeader = 256;   // from 10.2
constexpr uint64_t kSector = 512;
constexpr size_t kNameSize = 36;
// The target types as an extent stores them. This kZero is the number on disk, Stretch::kZero the
// kind it is turned into in addExtent.
constexpr uint32_t kLinear = 0;
constexpr uint32_t kZero = 1;
// Real metadata is 64 KiB a copy; more than this is no super a build makes.
constexpr uint32_t kMaxMetadataSize = 16u << 20;
// Beyond any device: 1 PiB, so that no size computed below can overflow.
constexpr uint64_t kMaxBytes = 1ull << 50;

using Digest = std::array<unsigned char, SHA256_DIGEST_SIZE>;

// Returns the SHA-256 of count bytes at p, the 32 bytes at checksumAt counted as zeros.
Digest sha256(const unsigned char* p, size_t count, size_t checksumAt) {
    // The checksum lies inside the bytes it covers, so zeros are hashed in its place. For the
    // geometry, 52 bytes with the checksum at 8, that is 8 bytes, 32 zeros, then the last 12.
    // checksumAt + 32 must not pass count, or the last length would wrap.
    static const unsigned char zeros[SHA256_DIGEST_SIZE] = {};
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, checksumAt, p);
    sha256_update(&context, SHA256_DIGEST_SIZE, zeros);
    sha256_update(&context, count - checksumAt - SHA256_DIGEST_SIZE, p + checksumAt + SHA256_DIGEST_SIZE);
    Digest digest;
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

bool matches(const Digest& digest, const unsigned char* stored) {
    return memcmp(digest.data(), stored, digest.size()) == 0;
}

// Returns the name in a fixed field: up to its first NUL.
std::string nameAt(const unsigned char* p) {
    // A name that fills all 36 bytes has no NUL, so the length is bounded by the field and not
    // left to strlen.
    const char* text = reinterpret_cast<const char*>(p);
    return std::string(text, strnlen(text, kNameSize));
}

bool isPartitionName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The bytes of one partition: its extents, read through the super image.
class PartitionBytes : public ImageBytes {
public:
    // Copies the extents and shares the super image's bytes, so that a partition can still be read
    // after the SuperImage it came from is gone.
    PartitionBytes(std::shared_ptr<const ImageBytes> super, const SuperImage::Partition& partition)
        : mSuper(std::move(super)), mExtents(partition.extents), mSize(partition.size) {}

    uint64_t size() const override { return mSize; }

    bool read(uint64_t offset, void* out, size_t count) const override {
        // Compares by subtraction, since offset + count could wrap. With a size of 4096, 100 bytes
        // at 4000 are refused, as only 96 are left; 0 bytes at 4096 are read.
        return offset <= mSize && count <= mSize - offset && readStretches(mExtents, *mSuper, offset, out, count);
    }

private:
    std::shared_ptr<const ImageBytes> mSuper;
    std::vector<Stretch> mExtents;
    uint64_t mSize;
};

// One of a slot's four tables, as its descriptor places it in the tables' bytes.
struct Table {
    const char* name;
    uint32_t entrySize;
    // Points into the vector of tables that readMetadata holds, and is valid only as long as that
    // is. What outlives the reading is copied out of it.
    const unsigned char* begin = nullptr;
    uint32_t count = 0;
};

// A slot's tables, and where on this image its partitions may lie.
struct Tables {
    Table partitions{"partition", 52};
    Table extents{"extent", 24};
    Table groups{"group", 48};
    Table devices{"block device", 64};
    // Byte offsets on block device 0, the end exclusive. imageSize is kept beside them because the
    // device may be declared larger than the image at hand.
    uint64_t deviceStart = 0;
    uint64_t deviceEnd = 0;
    uint64_t imageSize = 0;
};

// What the partitions read so far have named: each extent is one partition's, since ranges of
// the table named over and over would cost their length each time.
struct Named {
    std::set<std::string> partitions;
    uint64_t extents = 0;
};

// Places each table that header describes in tables and finds where block device 0's partitions
// lie; false with *error when a table does not fit or the device is not this image's.
bool placeTables(const std::vector<unsigned char>& tables, const unsigned char* header, uint32_t slot,
                 uint64_t firstUsable, Tables* out, std::string* error) {
    // The order is that of the descriptors in the header, 12 bytes each at 80, 92, 104 and 116.
    // The last ends at 128, so the short header holds them all.
    Table* all[] = {&out->partitions, &out->extents, &out->groups, &out->devices};
    for (size_t i = 0; i < 4; ++i) {
        const unsigned char* descriptor = header + 80 + 12 * i;
        uint64_t offset = littleEndian(descriptor, 4);
        uint64_t count = littleEndian(descriptor + 4, 4);
        uint64_t entrySize = littleEndian(descriptor + 8, 4);
        std::string table = std::string("the ") + all[i]->name + " table of slot " + std::to_string(slot);
        // The entry size must be exact, because the readers step through the tables with fixed
        // strides of 52, 24, 48 and 64 bytes.
        if (entrySize != all[i]->entrySize) {
            return fail(error, table + " has entries of " + std::to_string(entrySize) + " bytes, not " +
                                       std::to_string(all[i]->entrySize));
        }
        // Offset and count are 32-bit numbers held in 64 bits and entrySize is known by now, so
        // the sum cannot wrap.
        if (offset + count * entrySize > tables.size()) return fail(error, table + " runs past the tables");
        all[i]->begin = tables.data() + offset;
        all[i]->count = static_cast<uint32_t>(count);
    }
    if (out->devices.count == 0) {
        return fail(error, "the metadata of slot " + std::to_string(slot) + " names no block device");
    }
    uint64_t firstSector = littleEndian(out->devices.begin, 8);
    uint64_t deviceSize = littleEndian(out->devices.begin + 16, 8);
    // The sector number is bounded before it is multiplied, so the product cannot wrap. Partitions
    // may start only at or after the end of the last metadata copy, which readGeometry worked out
    // as firstUsable.
    if (firstSector > kMaxBytes / kSector || firstSector * kSector < firstUsable) {
        return fail(error, "its partitions would start inside its metadata");
    }
    out->deviceStart = firstSector * kSector;
    out->deviceEnd = std::min(deviceSize, kMaxBytes);
    return true;
}

// Adds extent j of the tables to *partition; false with *error when it is not one of this image.
bool addExtent(const Tables& t, uint64_t j, SuperImage::Partition* partition, std::string* error) {
    const std::string& name = partition->name;
    const unsigned char* e = t.extents.begin + 24 * j;
    uint64_t sectors = littleEndian(e, 8);
    uint32_t type = static_cast<uint32_t>(littleEndian(e + 8, 4));
    uint64_t target = littleEndian(e + 12, 8);
    uint32_t source = static_cast<uint32_t>(littleEndian(e + 20, 4));
    std::string where = "extent " + std::to_string(j) + " of partition " + name;
    // The first test keeps sectors * kSector within 1 PiB, and partition->size has passed this
    // same check for the extents before, so the sum stays far below 64 bits.
    if (sectors > kMaxBytes / kSector || partition->size + sectors * kSector > kMaxBytes) {
        return fail(error, "partition " + name + " is larger than 1 PiB");
    }
    // Each extent starts where the partition has ended so far, which gives readStretches the
    // unbroken order from 0 that it needs. An unknown type is kRaw only until it is refused below.
    Stretch extent{partition->size, sectors * kSector, type == kZero ? Stretch::kZero : Stretch::kRaw, 0, 0};
    if (type == kLinear) {
        // The index is checked against the table first, because the message for another device
        // reads that device's name from its entry.
        if (source >= t.devices.count) {
            return fail(error, where + " is on a block device that is not in the table");
        }
        if (source != 0) {
            return fail(error, where + " is on block device " + nameAt(t.devices.begin + 64 * source + 24) +
                                       ", which is not this image");
        }
        // Target is a sector of the device: 2048 stands for byte 1048576. The whole extent must
        // lie between deviceStart and deviceEnd, so that none reaches into the metadata.
        if (target > kMaxBytes / kSector || target * kSector < t.deviceStart ||
            target * kSector + extent.length > t.deviceEnd) {
            return fail(error, where + " lies outside the block device's partitions");
        }
        extent.fileOffset = target * kSector;
        // The device's declared end says nothing of how long this image is, so the extent is held
        // against that too.
        if (extent.fileOffset + extent.length > t.imageSize) {
            return fail(error, where + " runs past the end of the image");
        }
    } else if (type != kZero) {
        return fail(error, where + " has target type " + std::to_string(type) + ", not linear or zero");
    }
    // An empty extent holds nothing to read, and if kept, one that lies inside another's range
    // would count as an overlap in checkExtents.
    if (extent.length > 0) partition->extents.push_back(extent);
    partition->size += extent.length;
    return true;
}

// Reads partition i of the tables into *out and its group's index into *group; false with
// *error when it is not one that this version's metadata can hold.
bool readPartition(const Tables& t, uint32_t i, uint32_t attributeMask, uint16_t minor, Named* named,
                   SuperImage::Partition* out, uint32_t* group, std::string* error) {
    const unsigned char* entry = t.partitions.begin + 52 * i;
    out->name = nameAt(entry);
    if (!isPartitionName(out->name)) {
        return fail(error, "partition " + std::to_string(i) + " is named '" + out->name +
                                   "', not with letters, digits and '_'");
    }
    const std::string& name = out->name;
    // Later lookups go by name alone and find returns the first match, so a second partition of
    // the same name could not be reached.
    if (!named->partitions.insert(name).second) return fail(error, "two partitions are named " + name);
    out->attributes = static_cast<uint32_t>(littleEndian(entry + 36, 4));
    if ((out->attributes & ~attributeMask) != 0) {
        return fail(error, "partition " + name + " has attributes that version 10." + std::to_string(minor) +
                                   " does not have");
    }
    uint64_t first = littleEndian(entry + 40, 4);
    uint64_t count = littleEndian(entry + 44, 4);
    *group = static_cast<uint32_t>(littleEndian(entry + 48, 4));
    if (*group >= t.groups.count) return fail(error, "partition " + name + " is in a group that is not in the table");
    if (first + count > t.extents.count) {
        return fail(error, "partition " + name + " has extents past the end of the table");
    }
    // Counted before the extents are walked, so that one table costs at most t.extents.count calls
    // of addExtent. Two partitions that each name 6 of 10 extents come to 12 and are refused, even
    // though each range fits by itself.
    named->extents += count;
    if (named->extents > t.extents.count) return fail(error, "its partitions name more extents than its table holds");
    for (uint64_t j = first; j < first + count; ++j) {
        if (!addExtent(t, j, out, error)) return false;
    }
    // For a name of one letter this wraps around, but the size is tested before suffix is used.
    // "vendor_a" gives base "vendor" and slot 'a'; "_a" has nothing before its suffix and stays
    // whole, with no slot.
    size_t suffix = name.size() - 2;
    bool slotted = name.size() > 2 && name[suffix] == '_' && (name[suffix + 1] == 'a' || name[suffix + 1] == 'b');
    out->base = slotted ? name.substr(0, suffix) : name;
    out->slot = slotted ? name[suffix + 1] : '\0';
    return true;
}

}  // namespace

// Looks at the magic alone, so an image with a damaged checksum still counts as a super image, and
// open then says what is wrong with it. An image too short to hold the magic is none.
bool SuperImage::isSuper(const ImageBytes& bytes) {
    unsigned char magic[4] = {};
    return bytes.read(kReserved, magic, sizeof(magic)) && littleEndian(magic, 4) == kGeometryMagic;
}

std::unique_ptr<SuperImage> SuperImage::open(std::shared_ptr<const ImageBytes> bytes, uint32_t metadataSlot,
                                             std::string* error) {
    std::unique_ptr<SuperImage> image(new SuperImage(std::move(bytes)));
    // A copy that cannot be read is said in a note once its backup is read instead.
    auto either = [&](auto readCopy, uint64_t primary, uint64_t backup) {
        // Keeps the two errors apart: the primary's goes into the note when the backup can be
        // read, and when neither can, both are told, or one if they say the same.
        std::string primaryError;
        std::string backupError;
        if (readCopy(primary, &primaryError)) return true;
        if (readCopy(backup, &backupError)) {
            image->mNotes.push_back(primaryError + "; its backup is read");
            return true;
        }
        *error = primaryError == backupError ? primaryError : primaryError + "; its backup: " + backupError;
        return false;
    };
    auto geometry = [&](uint64_t at, std::string* why) { return image->readGeometry(at, why); };
    // The geometry comes first, since it gives the slot count and the copy size from which the
    // places of the metadata are worked out.
    if (!either(geometry, kReserved, kReserved + kGeometrySize)) return nullptr;
    if (metadataSlot >= image->mMetadataSlots) {
        *error = "it keeps metadata for " + std::to_string(image->mMetadataSlots) + " slot" +
                 (image->mMetadataSlots == 1 ? "" : "s") + ", not for slot " + std::to_string(metadataSlot);
        return nullptr;
    }
    // With copies of 65536 bytes and 2 slots, slot 1 has its primary at 4096 + 8192 + 65536 =
    // 77824 and its backup 2 * 65536 bytes further, at 208896. The 64-bit casts keep the products
    // from wrapping.
    uint64_t primary = kReserved + 2 * kGeometrySize + uint64_t{image->mMetadataMaxSize} * metadataSlot;
    uint64_t backup = primary + uint64_t{image->mMetadataMaxSize} * image->mMetadataSlots;
    auto metadata = [&](uint64_t at, std::string* why) { return image->readMetadata(at, metadataSlot, why); };
    if (!either(metadata, primary, backup)) return nullptr;
    return image;
}

bool SuperImage::readGeometry(uint64_t offset, std::string* error) {
    unsigned char geometry[kGeometryStruct];
    if (!mBytes->read(offset, geometry, sizeof(geometry))) return fail(error, "its geometry is cut short");
    if (littleEndian(geometry, 4) != kGeometryMagic) return fail(error, "its geometry is not a super image's");
    if (littleEndian(geometry + 4, 4) != kGeometryStruct) {
        return fail(error, "its geometry is " + std::to_string(littleEndian(geometry + 4, 4)) + " bytes, not 52");
    }
    // Checked before the sizes below are used. The checksum takes up bytes 8 to 39 of the struct,
    // and the sizes follow it at 40.
    if (!matches(sha256(geometry, sizeof(geometry), 8), geometry + 8)) {
        return fail(error, "its geometry's checksum does not match");
    }
    uint32_t maxSize = static_cast<uint32_t>(littleEndian(geometry + 40, 4));
    uint32_t slots = static_cast<uint32_t>(littleEndian(geometry + 44, 4));
    uint32_t blockSize = static_cast<uint32_t>(littleEndian(geometry + 48, 4));
    if (maxSize == 0 || maxSize % kSector != 0 || maxSize > kMaxMetadataSize) {
        return fail(error, "its geometry gives a metadata size of " + std::to_string(maxSize) + " bytes");
    }
    if (slots == 0) return fail(error, "its geometry gives no metadata slot");
    if (blockSize == 0 || blockSize % kSector != 0) {
        return fail(error, "its geometry gives a block size of " + std::to_string(blockSize));
    }
    // The end of the last backup copy: with 65536 bytes and 2 slots, 4096 + 2 * (4096 + 131072) =
    // 274432. A geometry that gives more metadata than the image has room for is refused here.
    uint64_t end = kReserved + 2 * (kGeometrySize + uint64_t{maxSize} * slots);
    if (end > mBytes->size()) return fail(error, "its metadata runs past the end of the image");
    // Set only after every check has passed, so a primary that fails leaves nothing behind for the
    // backup's reading to mix with.
    mMetadataMaxSize = maxSize;
    mMetadataSlots = slots;
    mFirstUsable = end;
    return true;
}

bool SuperImage::readMetadata(uint64_t offset, uint32_t slot, std::string* error) {
    const std::string what = "the metadata of slot " + std::to_string(slot);
    // A primary copy may have failed after some of its partitions were added; without this they
    // would stay in the list beside the backup's.
    mPartitions.clear();
    unsigned char header[kLongHeader] = {};
    // Reads the 128 bytes that every version has, as the version in them tells whether the header
    // goes on to 256.
    if (!mBytes->read(offset, header, kShortHeader)) return fail(error, what + " is cut short");
    if (littleEndian(header, 4) != kHeaderMagic) return fail(error, what + " does not start with its header");
    uint16_t major = static_cast<uint16_t>(littleEndian(header + 4, 2));
    uint16_t minor = static_cast<uint16_t>(littleEndian(header + 6, 2));
    if (major != kMajorVersion || minor > kLastMinorVersion) {
        return fail(error,
                    what + " is version " + std::to_string(major) + "." + std::to_string(minor) + ", not 10.0 to 10.2");
    }
    uint32_t headerSize = static_cast<uint32_t>(littleEndian(header + 8, 4));
    uint32_t expected = minor >= 2 ? kLongHeader : kShortHeader;
    if (headerSize != expected) {
        return fail(error, what + " has a header of " + std::to_string(headerSize) + " bytes, where version 10." +
                                   std::to_string(minor) + " has " + std::to_string(expected));
    }
    if (headerSize > kShortHeader &&
        !mBytes->read(offset + kShortHeader, header + kShortHeader, headerSize - kShortHeader)) {
        return fail(error, what + " is cut short");
    }
    // Needs the whole header in place, as the checksum covers headerSize bytes. The tables' size,
    // checksum and descriptors are used only after it matches.
    if (!matches(sha256(header, headerSize, 12), header + 12)) {
        return fail(error, what + " has a header checksum that does not match");
    }
    uint32_t tablesSize = static_cast<uint32_t>(littleEndian(header + 44, 4));
    // The subtraction cannot wrap: the metadata size is a multiple of 512 and not 0, and a header
    // is 256 bytes at most. The check also bounds the allocation below to less than 16 MiB.
    if (tablesSize > mMetadataMaxSize - headerSize) {
        return fail(error, what + " has tables of " + std::to_string(tablesSize) + " bytes, more than a copy holds");
    }
    std::vector<unsigned char> tables(tablesSize);
    if (!mBytes->read(offset + headerSize, tables.data(), tables.size())) return fail(error, what + " is cut short");
    // The tables' checksum is kept in the header, outside the bytes it covers, so they are hashed
    // as they are, with no zeros put in.
    Digest digest;
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, tables.size(), tables.data());
    sha256_digest(&context, digest.size(), digest.data());
    if (!matches(digest, header + 48)) return fail(error, what + " has a tables checksum that does not match");
    return readTables(tables, header, minor, slot, error);
}

bool SuperImage::readTables(const std::vector<unsigned char>& tables, const unsigned char* header, uint16_t minor,
                            uint32_t slot, std::string* error) {
    Tables t;
    t.imageSize = mBytes->size();
    if (!placeTables(tables, header, slot, mFirstUsable, &t, error)) return false;
    std::vector<std::string> groupNames;
    std::vector<uint64_t> groupLimits;
    // Names and limits are gathered before the partitions, which refer to their group by its index
    // in this table.
    for (uint32_t i = 0; i < t.groups.count; ++i) {
        groupNames.push_back(nameAt(t.groups.begin + 48 * i));
        groupLimits.push_back(littleEndian(t.groups.begin + 48 * i + 40, 8));
    }
    std::vector<uint64_t> groupSizes(t.groups.count);
    Named named;
    // Versions from 10.1 on may also carry kUpdated and kDisabled; in 10.0 either one makes
    // readPartition refuse the partition.
    uint32_t attributeMask =
            minor >= 1 ? (kReadOnly | kSlotSuffixed | kUpdated | kDisabled) : (kReadOnly | kSlotSuffixed);
    for (uint32_t i = 0; i < t.partitions.count; ++i) {
        Partition partition;
        uint32_t group;
        if (!readPartition(t, i, attributeMask, minor, &named, &partition, &group, error)) return false;
        partition.group = groupNames[group];
        groupSizes[group] += partition.size;
        // A limit of 0 means none. The sizes add up as partitions are read, so with a limit of
        // 1000 bytes, partitions of 600 and 500 fail at the second. Zero extents count as well as
        // raw ones.
        if (groupLimits[group] != 0 && groupSizes[group] > groupLimits[group]) {
            return fail(error, "group " + partition.group + " holds more than its maximum of " +
                                       std::to_string(groupLimits[group]) + " bytes");
        }
        mPartitions.push_back(std::move(partition));
    }
    // Runs last, because an overlap can lie between any two partitions of the slot and shows only
    // when all are in the list.
    return checkExtents(error);
}

bool SuperImage::checkExtents(std::string* error) const {
    struct Used {
        uint64_t begin;
        uint64_t end;
        // Points to a name in mPartitions, which does not change while this runs.
        const std::string* partition;
    };
    std::vector<Used> used;
    for (const Partition& partition : mPartitions) {
        for (const Stretch& extent : partition.extents) {
            // Zero extents take up no bytes of the image, so they cannot overlap.
            if (extent.kind == Stretch::kRaw) {
                used.push_back({extent.fileOffset, extent.fileOffset + extent.length, &partition.name});
            }
        }
    }
    // Once sorted by start, comparing neighbours is enough: if two extents overlap, so do some two
    // next to each other. Of 0-100, 50-60 and 80-90, the first pair already shows it. Extents that
    // only touch, such as 0-100 and 100-200, pass. The stable sort names partitions of equal start
    // in table order.
    std::stable_sort(used.begin(), used.end(), [](const Used& a, const Used& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < used.size(); ++i) {
        if (used[i].begin < used[i - 1].end) {
            const std::string& a = *used[i - 1].partition;
            const std::string& b = *used[i].partition;
            return fail(error, a == b ? "partition " + a + " holds one stretch of the image twice"
                                      : "partitions " + a + " and " + b + " overlap in the image");
        }
    }
    return true;
}

// The pointer leads into this image's own list and is valid only as long as the image; nullptr
// when no partition has exactly that name, slot suffix included.
const SuperImage::Partition* SuperImage::find(const std::string& name) const {
    for (const Partition& partition : mPartitions) {
        if (partition.name == name) return &partition;
    }
    return nullptr;
}

// Reads nothing yet: the extents were checked when the metadata were read, and their bytes are
// fetched from the super image on each read.
std::shared_ptr<const ImageBytes> SuperImage::bytes(const Partition& partition) const {
    return std::make_shared<PartitionBytes>(mBytes, partition);
}

}  // namespace fenkconfig
