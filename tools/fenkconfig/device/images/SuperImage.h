#pragma once

// A super image (dynamic partitions), raw or through SparseBytes: its metadata read and checked
// once, and each logical partition read in place through its extents.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/images/ImageBytes.h"
#include "device/images/Stretches.h"

namespace fenkconfig {

class SuperImage {
public:
    // Returns true when bytes hold a super image's geometry where it starts.
    static bool isSuper(const ImageBytes& bytes);
    // Partition attributes, as the metadata keeps them.
    static constexpr uint32_t kReadOnly = 1u << 0;
    static constexpr uint32_t kSlotSuffixed = 1u << 1;  // the name takes the slot's suffix when mapped
    static constexpr uint32_t kUpdated = 1u << 2;
    static constexpr uint32_t kDisabled = 1u << 3;

    struct Partition {
        std::string name;   // as the metadata holds it: "vendor_a"
        std::string base;   // without a slot suffix: "vendor"
        char slot = '\0';   // 'a' or 'b' for a name ending in "_a" or "_b"; 0 for none
        std::string group;  // "main_a"
        uint32_t attributes = 0;
        uint64_t size = 0;             // in bytes, the sum of its extents
        std::vector<Stretch> extents;  // bytes of the super image (kRaw), or zeros
    };

    // Returns the metadata of slot metadataSlot (0 for slot a, 1 for b) of the super image in
    // bytes, each copy read at its primary place, else at its backup's; nullptr with *error, one
    // line, when neither copy of the geometry or of that slot's metadata is whole (a checksum,
    // size or version that does not match) or the metadata does not add up (an extent outside
    // the image, on another block device or overlapping another, a name held twice).
    static std::unique_ptr<SuperImage> open(std::shared_ptr<const ImageBytes> bytes, uint32_t metadataSlot,
                                            std::string* error);
    SuperImage(const SuperImage&) = delete;
    SuperImage& operator=(const SuperImage&) = delete;

    // Returns the logical partitions in the metadata's order.
    const std::vector<Partition>& partitions() const { return mPartitions; }
    // Returns the partition named name exactly, or nullptr.
    const Partition* find(const std::string& name) const;
    // Returns how many slots the metadata is kept for: 1, or 2 and more on A/B devices.
    uint32_t metadataSlots() const { return mMetadataSlots; }
    // Returns, one line each, what made open read a backup copy in place of its primary.
    const std::vector<std::string>& notes() const { return mNotes; }

    // Returns the bytes of partition, read through the super image.
    std::shared_ptr<const ImageBytes> bytes(const Partition& partition) const;

private:
    explicit SuperImage(std::shared_ptr<const ImageBytes> bytes) : mBytes(std::move(bytes)) {}
    bool readGeometry(uint64_t offset, std::string* error);
    bool readMetadata(uint64_t offset, uint32_t slot, std::string* error);
    bool readTables(const std::vector<unsigned char>& tables, const unsigned char* header, uint16_t minor,
                    uint32_t slot, std::string* error);
    bool checkExtents(std::string* error) const;

    std::shared_ptr<const ImageBytes> mBytes;
    uint32_t mMetadataMaxSize = 0;
    uint32_t mMetadataSlots = 0;
    uint64_t mFirstUsable = 0;  // the first byte after every metadata copy
    std::vector<Partition> mPartitions;
    std::vector<std::string> mNotes;
};

}  // namespace fenkconfig
