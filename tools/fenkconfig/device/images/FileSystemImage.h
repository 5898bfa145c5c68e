#pragma once

// A file system read out of image bytes, one entry at a time: ext4, EROFS, a zip's folders.
// Only what is looked up is read, whatever the image's size; every size, count and offset the
// image gives is checked before it is used.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fenkconfig {

// One entry as a lookup finds it.
struct ImageEntry {
    enum class Type : uint8_t { kNone, kDirectory, kFile, kLink, kDevice, kFifo, kSocket };
    Type type = Type::kNone;  // kNone: no such entry
    uint64_t size = 0;        // a file's bytes, or the length of a link's target
    uint64_t id = 0;          // how the image finds it again (an inode number)
};

class FileSystemImage {
public:
    virtual ~FileSystemImage() = default;

    // Looks up path: plain names joined by '/', from the image's root ("" is the root), no link
    // followed on the way. Returns true with entry->type kNone when there is no such entry or a
    // name on the way is not a directory; false with *error, one line, when the image cannot be
    // read on the way or is damaged there.
    virtual bool lookUp(const std::string& path, ImageEntry* entry, std::string* error) = 0;

    // Fills *names with the names in the directory dir, "." and ".." left out, in the image's
    // order. Returns false with *error when it cannot be read, is damaged, or holds more than
    // maxNames names.
    virtual bool list(const ImageEntry& dir, size_t maxNames, std::vector<std::string>* names,
                      std::string* error) = 0;

    // Fills out with the count bytes at offset of a file, or of a link's target. Returns false
    // with *error when they lie beyond its size or cannot be read.
    virtual bool read(const ImageEntry& entry, uint64_t offset, size_t count, void* out,
                      std::string* error) = 0;
};

}  // namespace fenkconfig
