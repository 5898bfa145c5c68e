#include "device/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fenkconfig {

namespace {

class Folder {
public:
    ~Folder() { remove(); }

    // A forked child makes a folder of its own rather than add to its parent's.
    const std::string& path(std::string* error) {
        if (mOwner == getpid()) return mPath;
        mPath.clear();
        mCount = 0;
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "fenkconfig-XXXXXX").string();
        if (ec) pattern = "/tmp/fenkconfig-XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr) {
            mPath = pattern;
            mOwner = getpid();
        } else {
            *error = std::string("cannot make a temporary folder: ") + strerror(errno);
        }
        return mPath;
    }

    int next() { return ++mCount; }

    void remove() {
        if (mOwner != getpid()) return;
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
        mPath.clear();
        mOwner = 0;
    }

private:
    std::string mPath;
    pid_t mOwner = 0;
    int mCount = 0;
};

Folder gFolder;  // its destructor runs at exit

}  // namespace

std::string newPrivateFolder(const std::string& name, std::string* error) {
    const std::string& base = gFolder.path(error);
    if (base.empty()) return base;
    // Numbered, so that two device trees may hold partitions of one name.
    std::string folder = base + "/" + std::to_string(gFolder.next()) + "-" + name;
    if (mkdir(folder.c_str(), 0700) != 0) {
        *error = "cannot make " + folder + ": " + strerror(errno);
        return std::string();
    }
    return folder;
}

void removePrivateFolder() { gFolder.remove(); }

}  // namespace fenkconfig
