#pragma once

// What the image readers' tests share: bytes held as a file, a folder of a test's own, a small
// ext4 image and what it lists.

#include <sys/mman.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <android-base/file.h>
#include <android-base/unique_fd.h>

#include "device/images/Ext4Image.h"
#include "device/images/ImageBytes.h"

namespace fenktest {

// Returns the bytes of a file in memory that holds bytes.
inline std::shared_ptr<const fenkconfig::ImageBytes> bytesOf(const std::string& bytes) {
    android::base::unique_fd fd(memfd_create("image", MFD_CLOEXEC));
    if (fd < 0 || !android::base::WriteFully(fd, bytes.data(), bytes.size())) abort();
    std::string error;
    auto file = fenkconfig::fileBytes(std::move(fd), &error);
    if (file == nullptr) abort();
    return file;
}

// Returns all of bytes, or "(cannot be read)".
inline std::string readAll(const fenkconfig::ImageBytes& bytes) {
    std::string all(bytes.size(), '?');
    if (!bytes.read(0, &all[0], all.size())) return "(cannot be read)";
    return all;
}

// A new folder in the temporary folder, removed with all it holds when it goes.
class WorkFolder {
public:
    WorkFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fenkimages.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        mPath = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// Returns a 1 MiB ext4 image of a tree that holds etc/fenk_config.ini ("[name]"), both made in
// folder as name and name.img; "" where mke2fs cannot make it.
inline std::string ext4ImageOf(const std::string& folder, const std::string& name) {
    std::string tree = folder + "/" + name;
    std::filesystem::create_directories(tree + "/etc");
    std::ofstream(tree + "/etc/fenk_config.ini") << "[" << name << "]\n";
    std::string image = tree + ".img";
    std::string make = "truncate -s 1M '" + image + "' && mke2fs -q -F -t ext4 -b 1024 -O ^has_journal -d '" + tree +
                       "' '" + image + "' 2>/dev/null";
    std::string bytes;
    if (system(make.c_str()) != 0 || !android::base::ReadFileToString(image, &bytes)) return std::string();
    return bytes;
}

// Returns the names in etc/ of the ext4 image in bytes, or why it cannot be read.
inline std::vector<std::string> etcOf(std::shared_ptr<const fenkconfig::ImageBytes> bytes) {
    std::string error;
    auto ext4 = fenkconfig::Ext4Image::open(std::move(bytes), &error);
    std::vector<std::string> names;
    fenkconfig::ImageEntry etc;
    if (ext4 == nullptr || !ext4->lookUp("etc", &etc, &error) || !ext4->list(etc, 1024, &names, &error)) {
        names.push_back(error);
    }
    return names;
}

}  // namespace fenktest
