#pragma once

// An Android sparse image read in place, as the image it expands to: read through its chunk
// map, never expanded.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/images/ImageBytes.h"
#include "device/images/Stretches.h"

namespace fenkconfig {

class SparseBytes : public ImageBytes {
public:
    // Returns true when bytes start as an Android sparse image does.
    static bool isSparse(const ImageBytes& bytes);
    // Returns the image that the sparse image in bytes expands to; nullptr with *error, one line,
    // when its header or chunk map is damaged or a CRC chunk does not match the data before it
    // (read once, only when it has one).
    static std::unique_ptr<SparseBytes> open(std::shared_ptr<const ImageBytes> bytes, std::string* error);
    SparseBytes(const SparseBytes&) = delete;
    SparseBytes& operator=(const SparseBytes&) = delete;

    // Returns how many bytes the image holds, expanded.
    uint64_t size() const override { return mSize; }
    // Fills out with the count bytes at offset, as the expanded image holds them. Returns false
    // when they lie beyond the end or the sparse image cannot be read there.
    bool read(uint64_t offset, void* out, size_t count) const override;

    // One stretch of the expanded image: raw bytes from the file, a repeated 4-byte value, or
    // nothing (zeros).
    using Chunk = Stretch;
    // Returns the chunks in order.
    const std::vector<Chunk>& chunks() const { return mChunks; }

private:
    explicit SparseBytes(std::shared_ptr<const ImageBytes> bytes) : mBytes(std::move(bytes)) {}
    bool readChunkMap(uint64_t fileSize, std::string* error);
    // A CRC chunk: its index, where it stands in the expanded image, the CRC32 it holds.
    struct Checksum {
        uint32_t chunk;
        uint64_t offset;
        uint32_t value;
    };
    bool verify(const std::vector<Checksum>& checksums, std::string* error) const;

    std::shared_ptr<const ImageBytes> mBytes;  // the sparse image
    uint64_t mSize = 0;
    std::vector<Chunk> mChunks;
};

}  // namespace fenkconfig
