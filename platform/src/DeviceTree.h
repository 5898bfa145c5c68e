#pragma once

// Resolves device paths in a device tree on the host the way the device would:
// component by component, every link followed inside the tree, partitions
// laid over their top-level directories, and nothing outside ever opened.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <android-base/unique_fd.h>
#include <hostplatform/HostPlatform.h>

namespace android::host {

// What a device path resolved to: an O_PATH descriptor of it, never a link.
struct Resolved {
    android::base::unique_fd fd;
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
    struct Place;
    enum class Opened { kOpened, kNoEntry, kUnopenable, kFailed };

    bool openRoot(Walk* walk) const;
    Opened openComponent(const Walk& walk, const std::string& name, Place* next) const;
    bool followLink(Walk* walk, Place&& link) const;
    bool missing(const Walk& walk, int link, const std::string& host, Resolved* out) const;

    std::string mRoot;
    std::string mRootShown;
    std::vector<Partition> mPartitions;
    Report mReport;
};

}  // namespace android::host
