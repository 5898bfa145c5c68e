#pragma once

// The bytes of a partition image, raw or Android sparse, read in place: a sparse image is
// read through its chunk map and never expanded.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <android-base/unique_fd.h>

namespace fenkconfig {

class ImageBytes {
public:
    // Returns the image in the open file fd (kept open, owned), raw or sparse as its first bytes
    // say; nullptr with *error, one line, when a sparse image's header or chunk map is damaged
    // or a CRC chunk does not match the data before it (read once, only when it has one).
    static std::unique_ptr<ImageBytes> open(android::base::unique_fd fd, std::string* error);
    ImageBytes(const ImageBytes&) = delete;
    ImageBytes& operator=(const ImageBytes&) = delete;

    // Returns how many bytes the image holds, expanded.
    uint64_t size() const { return mSize; }
    // Returns true when the file is an Android sparse image.
    bool sparse() const { return mSparse; }
    // Fills out with the count bytes at offset, as the expanded image holds them. Returns false
    // when they lie beyond the end or the file cannot be read there.
    bool read(uint64_t offset, void* out, size_t count) const;

    // One stretch of the expanded image: raw bytes from the file, a repeated 4-byte value, or
    // nothing (zeros).
    struct Chunk {
        uint64_t start;  // in the expanded image
        uint64_t length;
        enum Kind : uint8_t { kRaw, kFill, kZero } kind;
        uint32_t fill;
        uint64_t fileOffset;  // of a raw chunk's bytes
    };
    // Returns the chunks in order; a raw image is one raw chunk.
    const std::vector<Chunk>& chunks() const { return mChunks; }

private:
    ImageBytes(android::base::unique_fd fd, bool sparse) : mFd(std::move(fd)), mSparse(sparse) {}
    bool readChunkMap(uint64_t fileSize, std::string* error);
    // A CRC chunk: its index, where it stands in the expanded image, the CRC32 it holds.
    struct Checksum {
        uint32_t chunk;
        uint64_t offset;
        uint32_t value;
    };
    bool verify(const std::vector<Checksum>& checksums, std::string* error) const;

    android::base::unique_fd mFd;
    bool mSparse;
    uint64_t mSize = 0;
    std::vector<Chunk> mChunks;
};

}  // namespace fenkconfig
