#pragma once

// A small ext4 image made with mke2fs in a throw-away folder, for the image reader's tests:
// etc/a.ini ("[a]\n"), etc/link (to /etc/passwd), and etc/long, a link kept in a block of its
// own and then said to be PATH_MAX long.

#include <fcntl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <android-base/unique_fd.h>

class TestImage {
public:
    // Returns false when mke2fs cannot make the image here.
    bool make() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fenkimage.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return false;
        mWork = pattern;
        std::filesystem::create_directories(mWork + "/tree/etc");
        std::filesystem::create_directories(mWork + "/out");
        std::ofstream(mWork + "/tree/etc/a.ini") << "[a]\n";
        std::filesystem::create_symlink("/etc/passwd", mWork + "/tree/etc/link");
        std::filesystem::create_symlink(std::string(200, 'x'), mWork + "/tree/etc/long");
        std::string make = "truncate -s 1M '" + path() + "' && mke2fs -q -F -t ext4 -b 1024 -O ^has_journal -d '" +
                           mWork + "/tree' '" + path() + "' 2>/dev/null && debugfs -w -R 'sif /etc/long size 4096' '" +
                           path() + "' 2>/dev/null";
        return system(make.c_str()) == 0;
    }
    ~TestImage() {
        std::error_code ignored;
        if (!mWork.empty()) std::filesystem::remove_all(mWork, ignored);
    }

    std::string path() const { return mWork + "/image.ext4"; }
    // An empty folder beside the image.
    std::string out() const { return mWork + "/out"; }
    const std::string& work() const { return mWork; }
    android::base::unique_fd open() const { return android::base::unique_fd(::open(path().c_str(), O_RDONLY | O_CLOEXEC)); }

private:
    std::string mWork;
};
