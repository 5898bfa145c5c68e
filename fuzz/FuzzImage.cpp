// The image reader on any bytes: the sparse chunk map, then ext4 through libext2fs, every entry
// listed and taken out into a folder of its own, which is emptied after each input.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ImageHarness.h"
#include "device/images/Ext4Image.h"
#include "device/images/ImageBytes.h"

namespace {

// Enough entries to reach every kind; a crafted image may hold millions.
constexpr int kMaxEntries = 200;

const std::string& folder() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fenkfuzz-image-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        return pattern;
    }();
    return path;
}

void walk(fenkconfig::Ext4Image& image, const std::string& path, int* budget) {
    std::vector<std::string> names;
    std::string error;
    if (!image.list(path, &names, &error)) return;
    for (const std::string& name : names) {
        if (--*budget < 0) return;
        std::string inside = path.empty() ? name : path + "/" + name;
        if (!image.takeOut(inside, folder(), &error)) continue;
        walk(image, inside, budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<const fenkconfig::ImageBytes> bytes = fenkfuzz::inputBytes(data, size);
    if (bytes == nullptr) return 0;
    std::string error;
    char probe[4096];
    bytes->read(bytes->size() / 2, probe, std::min<uint64_t>(sizeof(probe), bytes->size() / 2));
    std::unique_ptr<fenkconfig::Ext4Image> image = fenkconfig::Ext4Image::open(bytes, &error);
    if (image != nullptr) {
        int budget = kMaxEntries;
        walk(*image, "", &budget);
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        std::filesystem::remove_all(entry.path());
    }
    return 0;
}
