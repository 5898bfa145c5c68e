#include "device/PrivateFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include <android-base/unique_fd.h>

namespace fenkconfig {

namespace {

// The folder as the signal handler sees it: a fixed buffer, written before its owner is set.
char gSignalPath[PATH_MAX];
std::atomic<pid_t> gSignalOwner{0};

class Folder {
public:
    ~Folder() { remove(); }

    // A forked child makes a folder of its own inside its parent's, so that removing the
    // parent's folder removes whatever a child left.
    const std::string& path(std::string* error) {
        if (mOwner == getpid()) return mPath;
        std::string pattern;
        if (!mPath.empty()) {
            pattern = mPath + "/child-XXXXXX";
        } else {
            std::error_code ec;
            pattern = (std::filesystem::temp_directory_path(ec) / "fenkconfig-XXXXXX").string();
            if (ec) pattern = "/tmp/fenkconfig-XXXXXX";
        }
        mPath.clear();
        mCount = 0;
        if (pattern.size() < sizeof(gSignalPath) && mkdtemp(&pattern[0]) != nullptr) {
            mPath = pattern;
            mOwner = getpid();
            gSignalOwner.store(0);
            memcpy(gSignalPath, mPath.c_str(), mPath.size() + 1);
            gSignalOwner.store(mOwner);
        } else {
            *error = std::string("cannot make a temporary folder: ") + strerror(errno);
        }
        return mPath;
    }

    int next() { return ++mCount; }

    // Made once for the run: a forked child uses its parent's, which outlives it.
    const std::string& empty(std::string* error) {
        if (!mEmpty.empty()) return mEmpty;
        const std::string& base = path(error);
        if (base.empty()) return base;
        std::string folder = base + "/" + std::to_string(next()) + "-empty";
        // Read-only, so that a tree shared by every child stays as it was made.
        if (mkdir(folder.c_str(), 0500) != 0) {
            *error = "cannot make " + folder + ": " + strerror(errno);
            return mEmpty;
        }
        mEmpty = folder;
        mEmptyOwner = mOwner;
        return mEmpty;
    }

    void remove() {
        if (mOwner != getpid()) return;
        if (mEmptyOwner == mOwner) {
            mEmpty.clear();
            mEmptyOwner = 0;
        }
        // The handler's copy stays until the folder is gone: a signal on the way removes the rest.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
        gSignalOwner.store(0);
        mPath.clear();
        mOwner = 0;
    }

private:
    std::string mPath;
    pid_t mOwner = 0;
    int mCount = 0;
    std::string mEmpty;
    pid_t mEmptyOwner = 0;
};

Folder gFolder;  // its destructor runs at exit

// Shared with every child, which inherits the mapping: one count for the run.
std::atomic<uint64_t>* mapUsage() {
    void* shared = mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return nullptr;
    return new (shared) std::atomic<uint64_t>(0);
}

std::atomic<uint64_t>* const gUsage = mapUsage();

struct Dirent64 {
    ino64_t ino;
    off64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

// Empties and removes the folder at path with system calls alone. It goes down into one
// directory at a time and back up through "..", so it holds one descriptor however deep the
// folder is; the folder is this process's own (mode 0700), so nobody moves a directory on the
// way. Every directory is made writable before it is emptied; a bound on the steps ends it
// on anything that still cannot be removed.
void removeTreeOnSignal(const char* path) {
    android::base::unique_fd dir(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir < 0) return;
    int depth = 0;
    for (long steps = 0; steps < (1L << 22); ++steps) {
        alignas(8) char buffer[4096];
        bool down = false;
        lseek(dir, 0, SEEK_SET);
        long got;
        while (!down && (got = syscall(SYS_getdents64, dir.get(), buffer, sizeof(buffer))) > 0) {
            for (long at = 0; at < got && !down;) {
                const Dirent64* entry = reinterpret_cast<const Dirent64*>(buffer + at);
                at += entry->reclen;
                const char* name = entry->name;
                if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
                if (unlinkat(dir, name, 0) == 0 || unlinkat(dir, name, AT_REMOVEDIR) == 0) continue;
                if (errno != ENOTEMPTY && errno != EEXIST && errno != EACCES) continue;
                int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                fchmod(sub, 0700);
                dir.reset(sub);
                ++depth;
                down = true;
            }
        }
        if (down) continue;
        if (depth == 0) break;
        dir.reset(openat(dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir < 0) return;
        --depth;
    }
    dir.reset();
    rmdir(path);
}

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

std::string emptyPrivateFolder(std::string* error) { return gFolder.empty(error); }

bool makePrivateFolder(std::string* error) { return !gFolder.path(error).empty(); }

void removePrivateFolder() { gFolder.remove(); }

bool chargePrivateFolder(uint64_t bytes, std::string* error) {
    if (gUsage == nullptr) {
        *error = "cannot count what the run writes into its temporary folder";
        return false;
    }
    uint64_t used = gUsage->load();
    do {
        if (bytes > kPrivateFolderLimit - used) {
            *error = "the run would write more than its limit of " + std::to_string(kPrivateFolderLimit >> 30) +
                     " GiB into its temporary folder";
            return false;
        }
    } while (!gUsage->compare_exchange_weak(used, used + bytes));
    return true;
}

void removePrivateFolderOnSignal() {
    if (gSignalOwner.load() == getpid()) removeTreeOnSignal(gSignalPath);
}

}  // namespace fenkconfig
