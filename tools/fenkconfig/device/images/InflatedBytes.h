#pragma once

// Deflated bytes read as what they inflate to, at any offset, without writing them out: the
// first pass from the start leaves a checkpoint every so often, from which later reads inflate,
// and the stretches read last are kept inflated, all in bounded memory.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "device/images/ImageBytes.h"

namespace fenkconfig {

// How many bytes may be inflated, counted across every reader that shares it.
class InflateLimit {
public:
    explicit InflateLimit(uint64_t bytes) : mLimit(bytes) {}
    // Returns the limit of the run, shared by all its readers: 64 GiB, more than the images of
    // any package inflate to.
    static InflateLimit& run();
    // Counts bytes just inflated. Returns false with *error, one line, once the count passes the
    // limit.
    bool charge(uint64_t bytes, std::string* error);

private:
    const uint64_t mLimit;
    std::atomic<uint64_t> mUsed{0};
};

class InflatedBytes : public ImageBytes {
public:
    // Reads deflated, raw deflate data that inflate to size bytes whose CRC-32 is crc, counting
    // what it inflates against limit.
    InflatedBytes(std::shared_ptr<const ImageBytes> deflated, uint64_t size, uint32_t crc,
                  InflateLimit& limit = InflateLimit::run());
    ~InflatedBytes() override;
    InflatedBytes(const InflatedBytes&) = delete;
    InflatedBytes& operator=(const InflatedBytes&) = delete;

    uint64_t size() const override { return mSize; }
    bool read(uint64_t offset, void* out, size_t count) const override;
    // As read, with *error, one line, when it fails: the bytes lie beyond the end, the deflated
    // data cannot be read, are damaged, inflate to more or fewer bytes than size or to another
    // CRC-32 (known once inflating reaches the end), or the limit would be passed. Damage found
    // once fails every later read.
    bool read(uint64_t offset, void* out, size_t count, std::string* error) const;

private:
    class Cursor;

    const uint64_t mSize;
    const std::unique_ptr<Cursor> mCursor;
};

}  // namespace fenkconfig
