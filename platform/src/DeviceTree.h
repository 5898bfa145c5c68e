#pragma once

// Resolves device paths in a device tree on the host the way the device would:
// component by component, every link followed inside the tree, partitions
// laid over their top-level directories, and nothing outside ever opened.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <hostplatform/HostPlatform.h>

namespace android::host {

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : mFd(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : mFd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    int get() const { return mFd; }
    int release();

private:
    int mFd;
};

// What a device path resolved to: an O_PATH descriptor of it, never a link.
struct Resolved {
    Fd fd;
    struct stat st;
    std::string hostPath;  // where it is on the host
    std::string shown;     // how messages name it: ROOT/dir/file, or LABEL:/dir/file in a partition
    const Partition* partition = nullptr;  // the partition it is in, if any
    std::string inside;                    // and its path there
};

class DeviceTree {
public:
    using Report = std::function<void(const std::string& message)>;

    // root is the tree's directory; each partition lies over /NAME of it.
    DeviceTree(std::string root, std::vector<Partition> partitions, Report report);

    // Resolves an absolute device path. Returns false when it leads to nothing: a missing
    // entry, with out->hostPath where it would be, or, reported and with no host path, a link
    // that leaves the tree, more than kMaxLinks links, or a partition that cannot be read.
    bool resolve(const std::string& path, Resolved* out) const;

    static constexpr int kMaxLinks = 40;  // as the kernel allows for one path

private:
    struct Walk;

    std::string mRoot;
    std::string mRootShown;
    std::vector<Partition> mPartitions;
    Report mReport;
};

}  // namespace android::host
