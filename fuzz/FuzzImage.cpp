// The image parsers on any bytes: the sparse chunk map, then what the image file holds (ext4,
// EROFS, a super image or a zip of them), every entry looked up, listed and read, as the reader
// does for a client.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <android-base/unique_fd.h>

#include "device/images/ImageBytes.h"
#include "device/images/ImageFile.h"

namespace {

// Enough entries to reach every kind; a crafted image may hold millions.
constexpr int kMaxEntries = 200;
constexpr size_t kMaxNames = 1000;
constexpr size_t kMaxRead = 1 << 16;

void walk(fenkconfig::FileSystemImage& image, const std::string& path, int* budget) {
    fenkconfig::ImageEntry entry;
    std::string error;
    if (!image.lookUp(path, &entry, &error)) return;
    if (entry.type == fenkconfig::ImageEntry::Type::kFile || entry.type == fenkconfig::ImageEntry::Type::kLink) {
        std::vector<char> bytes(std::min<uint64_t>(entry.size, kMaxRead));
        image.read(entry, 0, bytes.size(), bytes.data(), &error);
        return;
    }
    std::vector<std::string> names;
    if (entry.type != fenkconfig::ImageEntry::Type::kDirectory || !image.list(entry, kMaxNames, &names, &error)) return;
    for (const std::string& name : names) {
        if (--*budget < 0) return;
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        walk(image, path.empty() ? name : path + "/" + name, budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    android::base::unique_fd fd(memfd_create("image", MFD_CLOEXEC));
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) abort();
    std::string error;
    std::shared_ptr<const fenkconfig::ImageBytes> bytes = fenkconfig::fileBytes(std::move(fd), &error);
    if (bytes == nullptr) return 0;
    std::vector<fenkconfig::NamedFileSystem> fileSystems;
    std::vector<std::string> notes;
    if (!fenkconfig::openImageFile(bytes, 0, &fileSystems, &notes, &error)) return 0;
    for (fenkconfig::NamedFileSystem& fs : fileSystems) {
        int budget = kMaxEntries;
        walk(*fs.image, "", &budget);
    }
    return 0;
}
