// The super image reader on any bytes, raw or sparse: the metadata of each slot, and every
// partition read at its start, its middle and its end. Whatever the metadata say, a partition
// that open gives reads wholly inside its size and nowhere past it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ImageHarness.h"
#include "device/images/ImageBytes.h"
#include "device/images/SuperImage.h"

namespace {

// Enough partitions to reach every kind of extent; crafted metadata may list thousands.
constexpr size_t kMaxPartitions = 64;

void readAcross(const fenkconfig::ImageBytes& bytes) {
    static char buffer[4096];
    uint64_t size = bytes.size();
    size_t count = static_cast<size_t>(std::min<uint64_t>(sizeof(buffer), size));
    for (uint64_t offset : {uint64_t{0}, size / 2 - std::min<uint64_t>(size / 2, count / 2), size - count}) {
        if (!bytes.read(offset, buffer, count)) abort();
    }
    if (bytes.read(size, buffer, 1) || bytes.read(size - count, buffer, count + 1)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<const fenkconfig::ImageBytes> bytes = fenkfuzz::inputBytes(data, size);
    if (bytes == nullptr) return 0;
    std::string error;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        std::unique_ptr<fenkconfig::SuperImage> super = fenkconfig::SuperImage::open(bytes, slot, &error);
        if (super == nullptr) continue;
        size_t n = std::min(kMaxPartitions, super->partitions().size());
        for (size_t i = 0; i < n; ++i) {
            const fenkconfig::SuperImage::Partition& partition = super->partitions()[i];
            std::shared_ptr<const fenkconfig::ImageBytes> inside = super->bytes(partition);
            if (inside->size() != partition.size || super->find(partition.name) != &partition) abort();
            readAcross(*inside);
        }
    }
    return 0;
}
