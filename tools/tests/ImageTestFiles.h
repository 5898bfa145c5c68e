#pragma once

// What the image readers' tests share: a folder of their own, the files they make into images,
// and images held in memory to damage byte by byte.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <android-base/file.h>
#include <android-base/unique_fd.h>

#include "device/images/FileSystemImage.h"
#include "device/images/ImageBytes.h"
#include "ImageTestSupport.h"

namespace imagetest {

// A folder of its own for each test, named from prefix, removed after it.
class Folder {
public:
    explicit Folder(const char* prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        mPath = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Returns size bytes of numbered lines, different for each seed.
inline std::string text(size_t size, unsigned seed) {
    std::string out;
    for (unsigned line = seed; out.size() < size; ++line) out += "line " + std::to_string(line) + " of the file\n";
    return out.substr(0, size);
}

// Makes a file of size bytes, holes but for up to dataBytes of text at each of the offsets.
inline void sparseFile(const std::string& path, uint64_t size, const std::vector<uint64_t>& at, uint64_t dataBytes) {
    android::base::unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) abort();
    for (uint64_t offset : at) {
        std::string data = text(std::min<uint64_t>(dataBytes, size - offset), static_cast<unsigned>(offset));
        if (pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(data.size())) {
            abort();
        }
    }
}

// Writes value's count low bytes at at, little-endian.
inline void put(std::string* bytes, uint64_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes->at(at + static_cast<uint64_t>(i)) = static_cast<char>(value >> (8 * i));
}

// Returns the little-endian number of count bytes at at.
inline uint64_t little(const std::string& bytes, uint64_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// Returns the first error that reading everything in image gives (each file's first MiB), or "".
inline std::string readEverything(fenkconfig::FileSystemImage& image) {
    using fenkconfig::ImageEntry;
    std::string error;
    std::function<bool(const std::string&)> walk = [&](const std::string& path) {
        ImageEntry entry;
        if (!image.lookUp(path, &entry, &error)) return false;
        if (entry.type == ImageEntry::Type::kFile || entry.type == ImageEntry::Type::kLink) {
            std::string content(static_cast<size_t>(std::min<uint64_t>(entry.size, 1 << 20)), '\0');
            return image.read(entry, 0, content.size(), content.data(), &error);
        }
        if (entry.type != ImageEntry::Type::kDirectory) return true;
        std::vector<std::string> names;
        if (!image.list(entry, 100, &names, &error)) return false;
        for (const std::string& name : names) {
            if (!walk(path.empty() ? name : path + "/" + name)) return false;
        }
        return true;
    };
    return walk("") ? "" : error;
}

// Returns the first error that opening bytes as an Image (Ext4Image, ErofsImage) and reading
// everything in it gives, or "".
template <typename Image>
std::string openAndReadEverything(const std::string& bytes) {
    std::string error;
    auto image = Image::open(fenktest::bytesOf(bytes), &error);
    return image == nullptr ? error : readEverything(*image);
}

}  // namespace imagetest
