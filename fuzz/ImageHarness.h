#pragma once

// A fuzz input as image bytes: held in a file in memory and, when it starts as an Android sparse
// image does, read through its chunk map. Shared by the image readers' fuzz targets.

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <android-base/file.h>
#include <android-base/unique_fd.h>

#include "device/images/ImageBytes.h"
#include "device/images/SparseBytes.h"

namespace fenkfuzz {

// Returns the input's bytes, expanded when sparse; nullptr when its chunk map is damaged.
inline std::shared_ptr<const fenkconfig::ImageBytes> inputBytes(const uint8_t* data, size_t size) {
    android::base::unique_fd fd(memfd_create("input", MFD_CLOEXEC));
    if (fd < 0 || !android::base::WriteFully(fd, data, size)) abort();
    std::string error;
    std::shared_ptr<const fenkconfig::ImageBytes> bytes = fenkconfig::fileBytes(std::move(fd), &error);
    if (bytes != nullptr && fenkconfig::SparseBytes::isSparse(*bytes)) {
        bytes = fenkconfig::SparseBytes::open(bytes, &error);
    }
    return bytes;
}

}  // namespace fenkfuzz
