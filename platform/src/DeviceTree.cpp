// Every step opens one name under a descriptor it already holds, with
// O_PATH | O_NOFOLLOW, and decides on what fstat says of that descriptor; a
// link's target is read from the link's own descriptor. So a tree changed
// while it is walked can change the answer but never lead outside it.

#include "DeviceTree.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

namespace android::host {

Fd::~Fd() {
    if (mFd >= 0) close(mFd);
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (mFd >= 0) close(mFd);
        mFd = other.release();
    }
    return *this;
}

int Fd::release() {
    int fd = mFd;
    mFd = -1;
    return fd;
}

namespace {

// Partitions that build outputs keep inside another when they are not built on their own.
struct Fallback {
    const char* name;
    const char* inside;
};
constexpr Fallback kFallbacks[] = {
        {"product", "system/product"},
        {"system_ext", "system/system_ext"},
        {"odm", "vendor/odm"},
};

const char* fallbackOf(const std::string& name) {
    for (const Fallback& f : kFallbacks) {
        if (name == f.name) return f.inside;
    }
    return nullptr;
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

}  // namespace

struct DeviceTree::Walk {
    struct Component {
        std::string name;
        int link;  // index in links of the link whose target it comes from; -1 for the path's own
    };
    struct Link {
        std::string shown;
        std::string target;
    };
    struct Place {
        Fd fd;
        std::string host;
        std::string shown;
        const Partition* partition;  // nullptr outside the partitions
        std::string inside;          // path inside the partition
    };

    std::deque<Component> pending;
    std::vector<Link> links;
    std::vector<Place> places;  // from the root down to the current directory
    int hops = 0;

    // Puts the components of path before the pending ones.
    void prepend(const std::string& path, int link) {
        std::vector<Component> parts;
        size_t begin = 0;
        while (begin <= path.size()) {
            size_t end = path.find('/', begin);
            if (end == std::string::npos) end = path.size();
            std::string name = path.substr(begin, end - begin);
            if (!name.empty() && name != ".") parts.push_back({std::move(name), link});
            begin = end + 1;
        }
        pending.insert(pending.begin(), parts.begin(), parts.end());
    }

    // The host path of a missing entry: where it would be, with the components still pending.
    std::string wouldBe(const std::string& host) const {
        std::string path = host;
        for (const Component& c : pending) path += "/" + c.name;
        return path;
    }

    std::string linkText(int link) const {
        return links[link].shown + ": link to " + links[link].target;
    }
};

DeviceTree::DeviceTree(std::string root, std::vector<Partition> partitions, Report report)
    : mRoot(std::move(root)), mPartitions(std::move(partitions)), mReport(std::move(report)) {
    mRootShown = mRoot == "/" ? "" : mRoot;
}

bool DeviceTree::resolve(const std::string& path, Resolved* out) const {
    Walk walk;
    Fd rootFd(open(mRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) {
        mReport(mRoot + ": cannot open the device tree: " + strerror(errno));
        return false;
    }
    walk.places.push_back({std::move(rootFd), mRootShown, mRootShown, nullptr, ""});
    walk.prepend(path, -1);

    while (!walk.pending.empty()) {
        Walk::Component c = std::move(walk.pending.front());
        walk.pending.pop_front();
        bool last = walk.pending.empty();
        if (c.name == "..") {
            if (walk.places.size() > 1) {
                walk.places.pop_back();
            } else if (c.link >= 0) {
                // The device would stay at its root; a tree that counts on that is broken.
                mReport(walk.linkText(c.link) + " leaves the tree; treated as missing");
                return false;
            }
            continue;
        }

        const Walk::Place& here = walk.places.back();
        bool atTop = walk.places.size() == 1;
        std::string host = here.host + "/" + c.name;
        std::string shown = here.shown + "/" + c.name;
        const Partition* partition = here.partition;
        std::string inside = joined(here.inside, c.name);
        Fd fd;
        if (atTop) {
            for (const Partition& p : mPartitions) {
                if (p.name != c.name) continue;
                partition = &p;
                host = p.folder;
                shown = p.label + ":";
                inside.clear();
                fd = Fd(open(p.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (fd.get() < 0) {
                    mReport(p.label + ": cannot open " + p.folder + ": " + strerror(errno));
                    return false;
                }
                break;
            }
        }
        if (partition == nullptr || !inside.empty()) {
            fd = Fd(openat(here.fd.get(), c.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (fd.get() < 0 && errno == ENOENT && partition != nullptr && partition->takeOut) {
                std::string error;
                if (!partition->takeOut(inside, &error)) {
                    mReport(error);
                    return false;
                }
                fd = Fd(openat(here.fd.get(), c.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            }
        }
        if (fd.get() < 0) {
            const char* fallback = atTop && errno == ENOENT ? fallbackOf(c.name) : nullptr;
            if (fallback != nullptr && ++walk.hops <= kMaxLinks) {
                walk.prepend(fallback, c.link);
                continue;
            }
            if (c.link >= 0) mReport(walk.linkText(c.link) + ", which is not in the tree");
            out->hostPath = walk.wouldBe(host);
            return false;
        }

        struct stat st;
        if (fstat(fd.get(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            ssize_t n = readlinkat(fd.get(), "", target, sizeof(target));
            if (n <= 0 || static_cast<size_t>(n) >= sizeof(target)) return false;
            walk.links.push_back({shown, std::string(target, static_cast<size_t>(n))});
            int link = static_cast<int>(walk.links.size()) - 1;
            if (++walk.hops > kMaxLinks) {
                mReport(walk.linkText(link) + ": more than " + std::to_string(kMaxLinks) +
                        " links to follow (a loop?); treated as missing");
                return false;
            }
            if (target[0] == '/') walk.places.resize(1);
            walk.prepend(walk.links[link].target, link);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            walk.places.push_back({std::move(fd), host, shown, partition, inside});
            continue;
        }
        if (!last) {
            if (c.link >= 0) mReport(walk.linkText(c.link) + ", which is not in the tree");
            out->hostPath = walk.wouldBe(host);
            return false;
        }
        out->fd = std::move(fd);
        out->st = st;
        out->hostPath = host;
        out->shown = shown;
        out->partition = partition;
        out->inside = inside;
        return true;
    }

    // The path ends at a directory.
    Walk::Place& here = walk.places.back();
    if (fstat(here.fd.get(), &out->st) != 0) return false;
    out->fd = std::move(here.fd);
    out->hostPath = here.host.empty() ? "/" : here.host;
    out->shown = here.shown.empty() ? "/" : here.shown;
    out->partition = here.partition;
    out->inside = here.inside;
    return true;
}

}  // namespace android::host
