// The EROFS reader on any bytes: every entry that the image's directories list is looked up by
// its path, and each file's and link's first and last bytes are read, within budgets that a
// crafted image (a directory that names its ancestor, millions of names) cannot pass.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <android-base/file.h>
#include <android-base/unique_fd.h>

#include "device/images/ErofsImage.h"
#include "device/images/ImageBytes.h"

namespace {

using fenkconfig::ErofsImage;
using fenkconfig::ImageEntry;

// Enough entries, depth and bytes to reach every layout; a crafted image may hold far more.
constexpr int kMaxEntries = 300;
constexpr int kMaxDepth = 12;
constexpr size_t kMaxNames = 1000;
constexpr size_t kMaxRead = 64 << 10;

void readEnds(ErofsImage& image, const ImageEntry& entry) {
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(entry.size, kMaxRead)));
    std::string error;
    if (!image.read(entry, 0, buffer.size(), buffer.data(), &error) || entry.size <= kMaxRead) return;
    image.read(entry, entry.size - kMaxRead, kMaxRead, buffer.data(), &error);
}

void walk(ErofsImage& image, const std::string& path, const ImageEntry& dir, int depth, int* budget) {
    std::vector<std::string> names;
    std::string error;
    if (depth > kMaxDepth || !image.list(dir, kMaxNames, &names, &error)) return;
    for (const std::string& name : names) {
        if (--*budget < 0) return;
        std::string inside = path.empty() ? name : path + "/" + name;
        ImageEntry entry;
        if (!image.lookUp(inside, &entry, &error)) continue;
        if (entry.type == ImageEntry::Type::kFile || entry.type == ImageEntry::Type::kLink) readEnds(image, entry);
        if (entry.type == ImageEntry::Type::kDirectory) walk(image, inside, entry, depth + 1, budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    android::base::unique_fd fd(memfd_create("image", MFD_CLOEXEC));
    if (fd < 0 || !android::base::WriteFully(fd, data, size)) abort();
    std::string error;
    auto bytes = fenkconfig::fileBytes(std::move(fd), &error);
    if (bytes == nullptr) return 0;
    std::unique_ptr<ErofsImage> image = ErofsImage::open(bytes, &error);
    ImageEntry root;
    if (image == nullptr || !image->lookUp("", &root, &error)) return 0;
    int budget = kMaxEntries;
    walk(*image, "", root, 0, &budget);
    return 0;
}
