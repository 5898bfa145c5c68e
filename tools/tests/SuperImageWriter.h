#pragma once

// A small writer of super images (dynamic partitions metadata) for the tests and the fuzz seeds,
// from the documented layout: any table can be written as it is, so that a test can make the
// metadata that does not add up, with checksums that match.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nettle/sha2.h>

namespace fenktest {

struct LpExtent {
    uint64_t sectors;
    uint32_t type = 0;  // 0 linear, 1 zero
    uint64_t target = 0;
    uint32_t source = 0;
};

struct LpPartition {
    std::string name;
    uint32_t attributes;
    uint32_t firstExtent;
    uint32_t extentCount;
    uint32_t group;
};

struct LpGroup {
    std::string name;
    uint64_t maxSize = 0;
};

struct LpBlockDevice {
    uint64_t firstSector;
    uint64_t size;
    std::string name = "super";
};

struct SuperLayout {
    uint32_t metadataMaxSize = 65536;
    uint32_t slots = 2;
    uint32_t blockSize = 4096;
    uint16_t minor = 0;
    std::vector<LpPartition> partitions;
    std::vector<LpExtent> extents;
    std::vector<LpGroup> groups;
    std::vector<LpBlockDevice> devices;
    // Bytes written at offsets of the image: the partitions' contents.
    std::vector<std::pair<uint64_t, std::string>> data;
    uint64_t size = 0;
};

inline std::string le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

inline std::string fixedName(const std::string& name) { return (name + std::string(36, '\0')).substr(0, 36); }

inline std::string sha256(const std::string& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    sha256_digest(&context, digest.size(), reinterpret_cast<uint8_t*>(&digest[0]));
    return digest;
}

// Returns the 52-byte geometry with its checksum.
inline std::string geometryOf(const SuperLayout& layout) {
    std::string g = le(0x616c4467, 4) + le(52, 4) + std::string(32, '\0') + le(layout.metadataMaxSize, 4) +
                    le(layout.slots, 4) + le(layout.blockSize, 4);
    return g.replace(8, 32, sha256(g));
}

// Returns one metadata copy: the header of its version and the tables, with their checksums.
inline std::string metadataOf(const SuperLayout& layout) {
    std::string partitions, extents, groups, devices;
    for (const LpPartition& p : layout.partitions) {
        partitions +=
                fixedName(p.name) + le(p.attributes, 4) + le(p.firstExtent, 4) + le(p.extentCount, 4) + le(p.group, 4);
    }
    for (const LpExtent& e : layout.extents) {
        extents += le(e.sectors, 8) + le(e.type, 4) + le(e.target, 8) + le(e.source, 4);
    }
    for (const LpGroup& g : layout.groups) groups += fixedName(g.name) + le(0, 4) + le(g.maxSize, 8);
    for (const LpBlockDevice& d : layout.devices) {
        devices += le(d.firstSector, 8) + le(1 << 20, 4) + le(0, 4) + le(d.size, 8) + fixedName(d.name) + le(0, 4);
    }
    std::string tables = partitions + extents + groups + devices;
    uint32_t headerSize = layout.minor >= 2 ? 256 : 128;
    auto descriptor = [](size_t offset, size_t count, size_t size) {
        return le(offset, 4) + le(count, 4) + le(size, 4);
    };
    std::string header = le(0x414c5030, 4) + le(10, 2) + le(layout.minor, 2) + le(headerSize, 4) +
                         std::string(32, '\0') + le(tables.size(), 4) + sha256(tables) +
                         descriptor(0, layout.partitions.size(), 52) +
                         descriptor(partitions.size(), layout.extents.size(), 24) +
                         descriptor(partitions.size() + extents.size(), layout.groups.size(), 48) +
                         descriptor(partitions.size() + extents.size() + groups.size(), layout.devices.size(), 64);
    header.resize(headerSize, '\0');
    header.replace(12, 32, sha256(header));
    return header + tables;
}

// Returns where the partitions may start: after the reserved bytes, both geometries and every
// metadata copy.
inline uint64_t metadataEnd(const SuperLayout& layout) {
    return 4096 + 2 * (4096 + uint64_t{layout.metadataMaxSize} * layout.slots);
}

// Returns the image: both geometries, the metadata in every slot and its backup, and the data,
// each where the layout puts it as far as the image's size holds it.
inline std::string superImageOf(const SuperLayout& layout) {
    std::string image(layout.size, '\0');
    auto put = [&](uint64_t offset, const std::string& bytes) {
        if (offset < image.size()) {
            image.replace(offset, std::min<uint64_t>(bytes.size(), image.size() - offset), bytes, 0);
        }
    };
    std::string geometry = geometryOf(layout);
    put(4096, geometry);
    put(8192, geometry);
    std::string metadata = metadataOf(layout);
    for (uint64_t copy = 0; copy < 2 * uint64_t{layout.slots} && 12288 + copy * layout.metadataMaxSize < image.size();
         ++copy) {
        put(12288 + copy * layout.metadataMaxSize, metadata);
    }
    for (const auto& [offset, bytes] : layout.data) put(offset, bytes);
    return image;
}

// One partition to lay out: its name, its group's index and its contents.
struct LpContent {
    std::string name;
    uint32_t group;
    std::string bytes;
};

// Returns a layout of block device 0 alone, whose partitions follow one another at whole
// multiples of alignment after the metadata, each in one linear extent of its contents'
// sectors, with alignment bytes to spare at the end.
inline SuperLayout layOut(const std::vector<std::string>& groups, const std::vector<LpContent>& contents,
                          uint32_t metadataMaxSize = 65536, uint64_t alignment = 1 << 20) {
    SuperLayout layout;
    layout.metadataMaxSize = metadataMaxSize;
    for (const std::string& group : groups) layout.groups.push_back({group});
    auto aligned = [alignment](uint64_t at) { return (at + alignment - 1) / alignment * alignment; };
    uint64_t at = aligned(metadataEnd(layout));
    for (const LpContent& content : contents) {
        uint64_t sectors = (content.bytes.size() + 511) / 512;
        layout.partitions.push_back({content.name, 1, static_cast<uint32_t>(layout.extents.size()), 1, content.group});
        layout.extents.push_back({sectors, 0, at / 512});
        layout.data.push_back({at, content.bytes});
        at = aligned(at + sectors * 512);
    }
    layout.size = at + alignment;
    layout.devices.push_back({metadataEnd(layout) / 512, layout.size});
    return layout;
}

}  // namespace fenktest
