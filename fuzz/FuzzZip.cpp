// The zip reader on any bytes: every entry read at its start, middle and end, each folder at
// the top walked as a file system, and a zip inside read the same way, one level down.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ImageHarness.h"
#include "device/images/FileSystemImage.h"
#include "device/images/ImageBytes.h"
#include "device/images/ZipArchive.h"
#include "device/images/ZipFolder.h"

namespace {

// Enough entries to reach every kind; a crafted archive may hold thousands.
constexpr size_t kMaxEntries = 64;
// Larger entries are read at their start only: a small input may inflate to tens of MiB.
constexpr uint64_t kReadWhole = 1 << 20;

char gBuffer[4096];

void readAcross(const fenkconfig::ImageBytes& bytes) {
    uint64_t size = bytes.size();
    size_t count = static_cast<size_t>(std::min<uint64_t>(sizeof(gBuffer), size));
    bytes.read(0, gBuffer, count);
    if (size > kReadWhole) return;
    bytes.read(size / 2 - std::min<uint64_t>(size / 2, count / 2), gBuffer, count);
    bytes.read(size - count, gBuffer, count);
    if (bytes.read(size, gBuffer, 1)) abort();
}

void walk(fenkconfig::FileSystemImage& image, const std::string& path, const fenkconfig::ImageEntry& dir, int* budget) {
    std::vector<std::string> names;
    std::string error;
    if (!image.list(dir, kMaxEntries, &names, &error)) return;
    for (const std::string& name : names) {
        if (--*budget < 0) return;
        std::string inside = path.empty() ? name : path + "/" + name;
        fenkconfig::ImageEntry entry;
        if (!image.lookUp(inside, &entry, &error)) continue;
        if (entry.type == fenkconfig::ImageEntry::Type::kNone) abort();  // listed, so it is there
        if (entry.type == fenkconfig::ImageEntry::Type::kDirectory) {
            walk(image, inside, entry, budget);
        } else if (entry.type == fenkconfig::ImageEntry::Type::kFile ||
                   entry.type == fenkconfig::ImageEntry::Type::kLink) {
            image.read(entry, 0, static_cast<size_t>(std::min<uint64_t>(entry.size, sizeof(gBuffer))), gBuffer, &error);
        }
    }
}

void exercise(const std::shared_ptr<const fenkconfig::ZipArchive>& archive, bool nested) {
    std::set<std::string> tops;
    size_t n = std::min(kMaxEntries, archive->entries().size());
    for (size_t i = 0; i < n; ++i) {
        const fenkconfig::ZipEntry& entry = archive->entries()[i];
        tops.insert(entry.name.substr(0, entry.name.find('/')));
        std::string error;
        std::shared_ptr<const fenkconfig::ImageBytes> bytes = archive->bytes(entry, &error);
        if (bytes == nullptr) continue;
        if (bytes->size() != entry.size) abort();
        readAcross(*bytes);
        if (!nested && fenkconfig::ZipArchive::isZip(*bytes)) {
            std::shared_ptr<const fenkconfig::ZipArchive> inner = fenkconfig::ZipArchive::open(bytes, &error);
            if (inner != nullptr) exercise(inner, true);
        }
    }
    tops.insert("");
    for (const std::string& top : tops) {
        std::string error;
        std::unique_ptr<fenkconfig::ZipFolder> folder = fenkconfig::ZipFolder::open(archive, top, &error);
        fenkconfig::ImageEntry root;
        if (folder == nullptr || !folder->lookUp("", &root, &error)) continue;
        int budget = static_cast<int>(kMaxEntries);
        walk(*folder, "", root, &budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<const fenkconfig::ImageBytes> bytes = fenkfuzz::inputBytes(data, size);
    if (bytes == nullptr) return 0;
    std::string error;
    std::shared_ptr<const fenkconfig::ZipArchive> archive = fenkconfig::ZipArchive::open(bytes, &error);
    if (archive != nullptr) exercise(archive, false);
    return 0;
}
