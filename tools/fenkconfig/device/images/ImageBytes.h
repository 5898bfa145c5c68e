#pragma once

// The bytes that an image is read from: a file, a sparse image's expansion, a partition of a
// super image, an entry of a zip. Each layer reads through the one below it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <android-base/unique_fd.h>

namespace fenkconfig {

class ImageBytes {
public:
    virtual ~ImageBytes() = default;

    // Returns how many bytes there are.
    virtual uint64_t size() const = 0;
    // Fills out with the count bytes at offset. Returns false when they lie beyond the end or
    // cannot be read.
    virtual bool read(uint64_t offset, void* out, size_t count) const = 0;
};

// Returns the bytes of the open file fd (kept open, owned) as they are; nullptr with *error, one
// line, when it cannot be read.
std::shared_ptr<const ImageBytes> fileBytes(android::base::unique_fd fd, std::string* error);

}  // namespace fenkconfig
