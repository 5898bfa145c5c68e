// The folder is made in the checked temporary directory under a random name and opened at
// once; from then on only its descriptor is used. Its removal is written with system calls
// alone, so that a signal handler can run it too.

#include "device/PrivateFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <android-base/strings.h>
#include <android-base/unique_fd.h>

namespace fenkconfig {

namespace {

using android::base::unique_fd;

// The temporary directory, opened once for the run: $TMPDIR, else /tmp.
int gTemporaryFd = -1;
std::string gTemporaryPath;

// The folder as the signal handler sees it, written before its owner is set.
int gSignalFd = -1;
int gSignalParentFd = -1;
char gSignalName[NAME_MAX + 1];
std::atomic<pid_t> gSignalOwner{0};

// How many entries a signal handler removes before it leaves the rest to a detached process.
constexpr long kSignalBudget = 10000;
// How many directory levels a removal holds open; below them it moves entries up instead.
constexpr int kHeldLevels = 32;

struct Dirent64 {
    ino64_t ino;
    off64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

enum class Removal { kDone, kBudgetSpent, kNoDescriptor };

// Appends the decimal digits of n to text, which ends at end; async-signal-safe.
char* appendNumber(char* text, char* end, unsigned long n) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0 && text + 1 < end) *text++ = digits[--count];
    *text = '\0';
    return text;
}

// Moves the directory name of from into to, under a name it does not hold yet.
bool moveUp(int from, const char* name, int to) {
    static unsigned long next = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        char moved[32] = "~";
        appendNumber(moved + 1, moved + sizeof(moved), ++next);
        if (syscall(SYS_renameat2, from, name, to, moved, RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Calls each(name) for every entry of dir but "." and "..", in passes from its start until a
// pass in which each returns false for all: entries may go and come while it reads. Returns
// kBudgetSpent or kNoDescriptor as soon as each does.
template <typename Each>
Removal forEachEntry(int dir, Each each) {
    for (long pass = 0; pass < (1L << 20); ++pass) {
        bool changed = false;
        lseek(dir, 0, SEEK_SET);
        alignas(8) char buffer[2048];
        long got;
        while ((got = syscall(SYS_getdents64, dir, buffer, sizeof(buffer))) > 0) {
            for (long at = 0; at < got;) {
                const Dirent64* entry = reinterpret_cast<const Dirent64*>(buffer + at);
                at += entry->reclen;
                if (strcmp(entry->name, ".") == 0 || strcmp(entry->name, "..") == 0) continue;
                Removal stop = Removal::kDone;
                changed = each(entry->name, &stop) || changed;
                if (stop != Removal::kDone) return stop;
            }
        }
        if (!changed) break;
    }
    return Removal::kDone;
}

// Removes name from dir when it is no directory (never following a link) or an empty one.
// Returns true when it went; false with *isDirectory set for a directory that holds something.
bool unlinkEntry(int dir, const char* name, bool* isDirectory) {
    *isDirectory = false;
    if (unlinkat(dir, name, 0) == 0) return true;
    // Linux says EISDIR for a directory: never a link, so its mode may be changed below.
    if (errno != EISDIR) return false;
    if (unlinkat(dir, name, AT_REMOVEDIR) == 0) return true;
    *isDirectory = true;
    // The owner's alone, so that it can be opened, emptied and moved whatever its mode was.
    fchmodat(dir, name, 0700, 0);
    return false;
}

// Empties sub by one level: its files go, its directories move up into dir, where the passes
// over dir take them. Holds no descriptor.
Removal moveContentsUp(int sub, int dir, long* budget, bool* moved) {
    return forEachEntry(sub, [&](const char* name, Removal* stop) {
        if (--*budget < 0) {
            *stop = Removal::kBudgetSpent;
            return false;
        }
        bool isDirectory;
        if (unlinkEntry(sub, name, &isDirectory)) return true;
        if (!isDirectory || !moveUp(sub, name, dir)) return false;
        *moved = true;
        return true;
    });
}

// Empties the directory dir, which is this process's own, and moves nothing out of it: files
// and links are unlinked, never followed, and each subdirectory is emptied the same way and
// removed. Below kHeldLevels held descriptors a subdirectory's own subdirectories are moved up
// into dir instead, so that any depth costs at most kHeldLevels descriptors. Whatever is still
// there when a pass changes nothing cannot go.
Removal emptyDirectory(int dir, int level, long* budget) {
    return forEachEntry(dir, [&](const char* name, Removal* stop) {
        if (--*budget < 0) {
            *stop = Removal::kBudgetSpent;
            return false;
        }
        bool isDirectory;
        if (unlinkEntry(dir, name, &isDirectory)) return true;
        if (!isDirectory) return false;
        unique_fd sub(openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.ok()) {
            if (errno == EMFILE || errno == ENFILE) *stop = Removal::kNoDescriptor;
            return false;
        }
        bool changed = false;
        Removal inner = level + 1 < kHeldLevels ? emptyDirectory(sub.get(), level + 1, budget) : Removal::kNoDescriptor;
        if (inner == Removal::kNoDescriptor) inner = moveContentsUp(sub.get(), dir, budget, &changed);
        if (inner != Removal::kDone) {
            *stop = inner;
            return false;
        }
        sub.reset();
        return unlinkat(dir, name, AT_REMOVEDIR) == 0 || changed;
    });
}

// Removes the folder name in parent if it is still the one open as fd.
void removeEntry(int parent, const char* name, int fd) {
    struct stat here, there;
    if (fstat(fd, &here) != 0 || fstatat(parent, name, &there, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (here.st_dev == there.st_dev && here.st_ino == there.st_ino) unlinkat(parent, name, AT_REMOVEDIR);
}

// Closes every descriptor but keep and keepToo.
void closeAllBut(int keep, int keepToo) {
    int low = keep < keepToo ? keep : keepToo, high = keep < keepToo ? keepToo : keep;
    bool closed = low == 0 || syscall(SYS_close_range, 0u, low - 1u, 0) == 0;
    closed = closed && (high == low + 1 || syscall(SYS_close_range, low + 1u, high - 1u, 0) == 0);
    closed = closed && syscall(SYS_close_range, high + 1u, ~0u, 0) == 0;
    if (closed) return;
    for (int fd = 0; fd < 65536; ++fd) {
        if (fd != keep && fd != keepToo) close(fd);
    }
}

// Removes the folder fd, name in parent, with no bound; a process out of descriptors leaves it
// to a detached copy of itself that holds none but these. With detach, the copy does it all
// at once, so that this process can exit now. Async-signal-safe.
void removeFolder(int fd, int parent, const char* name, bool detach) {
    long unbounded = LONG_MAX;
    if (!detach && emptyDirectory(fd, 0, &unbounded) != Removal::kNoDescriptor) {
        removeEntry(parent, name, fd);
        return;
    }
    // A fork without the atfork handlers, which a signal handler must not run.
    long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid > 0) return;
    if (pid == 0) {
        // Out of the terminal's process group and deaf to its signals, holding no pipe that a
        // reader waits on: it ends when the folder is gone.
        setsid();
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaction(signal, &ignore, nullptr);
        closeAllBut(fd, parent);
    }
    unbounded = LONG_MAX;
    emptyDirectory(fd, pid == 0 ? 0 : kHeldLevels, &unbounded);
    removeEntry(parent, name, fd);
    if (pid == 0) _exit(0);
}

// Makes a folder prefix + six random letters in dir, mode 0700; returns its name, or "" with
// errno set.
std::string makeFolderIn(int dir, const char* prefix) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int tries = 0; tries < 100; ++tries) {
        unsigned char random[6];
        if (getrandom(random, sizeof(random), 0) != sizeof(random)) return "";
        std::string name = prefix;
        for (unsigned char r : random) name += kLetters[r % (sizeof(kLetters) - 1)];
        if (mkdirat(dir, name.c_str(), 0700) == 0) return name;
        if (errno != EEXIST) return "";
    }
    return "";
}

class Folder {
public:
    ~Folder() { remove(); }

    // Made on the first call; a forked child makes a folder of its own inside its parent's, so
    // that removing the parent's folder removes whatever a child left.
    const std::string& path(std::string* error) {
        if (mOwner == getpid()) return mPath;
        bool inParent = mOwner != 0;
        if (!inParent && !openTemporaryDirectory(error)) return mPath;
        int parent = inParent ? mFd.get() : gTemporaryFd;
        std::string parentNamed = inParent ? mNamed : gTemporaryPath;
        std::string name = makeFolderIn(parent, inParent ? "child-" : "fenkconfig-");
        unique_fd fd;
        if (!name.empty()) fd.reset(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        // Checked through the descriptor, since that is what is used from now on.
        if (!fd.ok() || fstat(fd.get(), &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
            *error = "cannot make a temporary folder in " + parentNamed + ": " +
                     (fd.ok() ? "it is not the tool's own" : strerror(errno));
            static const std::string kNone;
            return kNone;
        }
        // The parent's descriptor is the child's parent directory now: kept open.
        if (inParent) {
            [[maybe_unused]] int parentFolder = mFd.release();
        }
        mFd = std::move(fd);
        mParentFd = parent;
        mName = name;
        mNamed = parentNamed + "/" + name;
        mPath = "/proc/self/fd/" + std::to_string(mFd.get());
        mCount = 0;
        mOwner = getpid();
        gSignalOwner.store(0);
        gSignalFd = mFd.get();
        gSignalParentFd = mParentFd;
        memcpy(gSignalName, mName.c_str(), mName.size() + 1);
        gSignalOwner.store(mOwner);
        return mPath;
    }

    int next() { return ++mCount; }

    // Made once for the run: a forked child uses its parent's, which outlives it.
    const std::string& empty(std::string* error) {
        if (!mEmpty.empty()) return mEmpty;
        const std::string& base = path(error);
        if (base.empty()) return base;
        std::string name = std::to_string(next()) + "-empty";
        // Read-only, so that a tree shared by every child stays as it was made.
        if (mkdirat(mFd.get(), name.c_str(), 0500) != 0) {
            *error = "cannot make " + mNamed + "/" + name + ": " + strerror(errno);
            return mEmpty;
        }
        mEmpty = base + "/" + name;
        mEmptyOwner = mOwner;
        return mEmpty;
    }

    // Returns path as the folder's name resolves it, when it is inside the folder.
    std::string named(const std::string& path) const {
        if (mPath.empty() || !android::base::StartsWith(path, mPath) ||
            (path.size() > mPath.size() && path[mPath.size()] != '/')) {
            return path;
        }
        return mNamed + path.substr(mPath.size());
    }

    int fd() const { return mFd.get(); }
    int parentFd() const { return mParentFd; }

    void remove() {
        if (mOwner != getpid()) return;
        if (mEmptyOwner == mOwner) {
            mEmpty.clear();
            mEmptyOwner = 0;
        }
        // The handler's copy stays until the folder is gone: a signal on the way removes the rest.
        removeFolder(mFd.get(), mParentFd, mName.c_str(), false);
        gSignalOwner.store(0);
        mFd.reset();
        mPath.clear();
        mOwner = 0;
    }

private:
    std::string mPath;   // as handed out: through the descriptor
    std::string mNamed;  // as its name resolves it
    unique_fd mFd;
    int mParentFd = -1;  // the temporary directory, or the parent process's folder
    std::string mName;   // in mParentFd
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

}  // namespace

bool openTemporaryDirectory(std::string* error) {
    if (gTemporaryFd >= 0) return true;
    const char* given = getenv("TMPDIR");
    std::string path = given != nullptr && given[0] != '\0' ? given : "/tmp";
    std::string named = given != nullptr && given[0] != '\0' ? "TMPDIR " + path : "the temporary directory " + path;
    unique_fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.ok() || fstat(fd.get(), &st) != 0) {
        *error = named + ": " + (errno == ENOENT    ? "no such directory"
                                 : errno == ENOTDIR ? "not a directory"
                                                    : std::string("cannot open: ") + strerror(errno));
        return false;
    }
    if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) {
        *error = named + ": writable by others and not sticky, so another user could swap what the tool "
                         "makes in it; make it sticky (chmod +t) or use a directory of your own";
        return false;
    }
    gTemporaryFd = fd.release();
    gTemporaryPath = path;
    return true;
}

std::string newPrivateFolder(const std::string& name, std::string* error) {
    const std::string& base = gFolder.path(error);
    if (base.empty()) return base;
    // Numbered, so that two device trees may hold partitions of one name.
    std::string folder = std::to_string(gFolder.next()) + "-" + name;
    if (mkdirat(gFolder.fd(), folder.c_str(), 0700) != 0) {
        *error = "cannot make " + gFolder.named(base + "/" + folder) + ": " + strerror(errno);
        return std::string();
    }
    return base + "/" + folder;
}

std::string emptyPrivateFolder(std::string* error) { return gFolder.empty(error); }

bool makePrivateFolder(std::string* error) { return !gFolder.path(error).empty(); }

std::string programPath(const std::string& path) { return gFolder.named(path); }

void removePrivateFolder() { gFolder.remove(); }

std::vector<int> privateFolderDescriptors() { return {gTemporaryFd, gFolder.fd(), gFolder.parentFd()}; }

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
    if (gSignalOwner.load() != getpid()) return;
    long budget = kSignalBudget;
    switch (emptyDirectory(gSignalFd, 0, &budget)) {
        case Removal::kDone:
            removeEntry(gSignalParentFd, gSignalName, gSignalFd);
            return;
        case Removal::kBudgetSpent:
        case Removal::kNoDescriptor:
            removeFolder(gSignalFd, gSignalParentFd, gSignalName, true);
            return;
    }
}

}  // namespace fenkconfig
