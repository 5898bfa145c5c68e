#pragma once

// A zip archive read with libzip through ImageBytes, so that a zip inside a zip is read where it
// lies. Each entry is read in place: a stored one as it is, a deflated one through
// InflatedBytes, never written out.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/images/FileSystemImage.h"
#include "device/images/ImageBytes.h"

namespace fenkconfig {

class ZipSource;

struct ZipEntry {
    uint64_t index;         // libzip's
    std::string name;       // as the archive holds it, a directory's trailing '/' left out
    ImageEntry::Type type;  // from the name's trailing '/' and the Unix mode, when it has one
    uint64_t size;          // inflated; a link's is its target's length
    uint64_t compressedSize;
    uint16_t method;  // 0 stored, 8 deflated; others are listed, not read
    bool encrypted;
    uint32_t crc;
};

class ZipArchive {
public:
    // Returns true when bytes start as a zip archive does.
    static bool isZip(const ImageBytes& bytes);
    // Readies this process to read archives once it may open no file: libzip turns each entry's
    // time into local time (mktime), which looks at the time zone's file on every call unless TZ
    // holds a rule. Sets TZ to UTC for the rest of the process; call it before giving up files.
    static void prepareToBeConfined();
    // Returns the archive in bytes, its central directory read; nullptr with *error, one line,
    // when libzip cannot read it, its central directory passes 16 MiB, or an entry's name is not
    // a path inside the archive ("../", an absolute name, an empty part) or is another's too.
    static std::unique_ptr<ZipArchive> open(std::shared_ptr<const ImageBytes> bytes, std::string* error);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Returns the entries in the archive's order.
    const std::vector<ZipEntry>& entries() const { return mEntries; }
    // Returns the entry named name, without a trailing '/', or nullptr.
    const ZipEntry* find(const std::string& name) const;

    // Returns what entry, one of entries(), holds: read in place whatever its size; nullptr with
    // *error, one line, when it is encrypted, compressed by a method other than deflate, or
    // declares sizes that no deflate data give.
    std::shared_ptr<const ImageBytes> bytes(const ZipEntry& entry, std::string* error) const;
    // Fills out with the count bytes at offset of entry, as bytes() gives them; the entry read
    // last is kept open for the next read. A stored entry of up to 16 MiB has its CRC-32
    // checked on its first read, a deflated one once inflating it reaches its end. Returns false with
    // *error, one line, when entry cannot be read, lies beyond its end or is damaged.
    bool read(const ZipEntry& entry, uint64_t offset, void* out, size_t count, std::string* error) const;

private:
    explicit ZipArchive(std::shared_ptr<ZipSource> source) : mSource(std::move(source)) {}
    bool readEntries(std::string* error);

    std::shared_ptr<ZipSource> mSource;  // shared with the bytes of the entries
    std::vector<ZipEntry> mEntries;
    std::unordered_map<std::string, size_t> mByName;
    // The entry read last and its bytes.
    mutable std::mutex mLastLock;
    mutable const ZipEntry* mLast = nullptr;
    mutable std::shared_ptr<const ImageBytes> mLastBytes;
};

}  // namespace fenkconfig
