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

using android::base::unique_fd;

struct DeviceTree::Place {
    unique_fd fd;
    std::string host;
    std::string shown;
    const Partition* partition;  // nullptr outside the partitions
    std::string inside;          // path inside the partition
};

struct DeviceTree::Walk {
    struct Component {
        std::string name;
        int link;  // index in links of the link whose target it comes from; -1 for the path's own
    };
    struct Link {
        std::string shown;
        std::string target;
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

namespace {

// Fills *out with what the walk ended at.
bool found(Resolved* out, unique_fd fd, const struct stat& st, const std::string& host,
           const std::string& shown, const Partition* partition, const std::string& inside) {
    out->fd = std::move(fd);
    out->st = st;
    out->hostPath = host.empty() ? "/" : host;
    out->shown = shown.empty() ? "/" : shown;
    out->partition = partition;
    out->inside = inside;
    return true;
}

}  // namespace

DeviceTree::DeviceTree(std::string root, std::vector<Partition> partitions, Report report)
    : mRoot(std::move(root)), mPartitions(std::move(partitions)), mReport(std::move(report)) {
    mRootShown = mRoot == "/" ? "" : mRoot;
}

bool DeviceTree::openRoot(Walk* walk) const {
    unique_fd fd(open(mRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) {
        mReport(mRoot + ": cannot open the device tree: " + strerror(errno));
        return false;
    }
    walk->places.push_back({std::move(fd), mRootShown, mRootShown, nullptr, ""});
    return true;
}

DeviceTree::Opened DeviceTree::openComponent(const Walk& walk, const std::string& name,
                                             Place* next) const {
    const Place& here = walk.places.back();
    *next = {unique_fd(), here.host + "/" + name, here.shown + "/" + name, here.partition,
             joined(here.inside, name)};
    if (walk.places.size() == 1) {
        for (const Partition& p : mPartitions) {
            if (p.name != name) continue;
            *next = {unique_fd(open(p.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), p.folder,
                     p.shown.empty() ? p.label + ":" : p.shown, &p, ""};
            if (next->fd.ok()) return Opened::kOpened;
            mReport(p.label + ": cannot open " + p.folder + ": " + strerror(errno));
            return Opened::kFailed;
        }
    }
    next->fd.reset(openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // A partition read from an image takes a file out the first time it is asked for.
    if (!next->fd.ok() && errno == ENOENT && next->partition != nullptr && next->partition->takeOut) {
        std::string error;
        if (!next->partition->takeOut(next->inside, &error)) {
            mReport(error);
            return Opened::kFailed;
        }
        next->fd.reset(openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (next->fd.ok()) return Opened::kOpened;
    return errno == ENOENT ? Opened::kNoEntry : Opened::kUnopenable;
}

// Reads the link's target from its own descriptor and puts it before the pending components.
bool DeviceTree::followLink(Walk* walk, Place&& link) const {
    char target[PATH_MAX];
    ssize_t n = readlinkat(link.fd.get(), "", target, sizeof(target));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(target)) return false;
    walk->links.push_back({link.shown, std::string(target, static_cast<size_t>(n))});
    int index = static_cast<int>(walk->links.size()) - 1;
    if (++walk->hops > kMaxLinks) {
        mReport(walk->linkText(index) + ": more than " + std::to_string(kMaxLinks) +
                " links to follow (a loop?); treated as missing");
        return false;
    }
    if (target[0] == '/') walk->places.resize(1);
    walk->prepend(walk->links[index].target, index);
    return true;
}

// Ends the walk at a missing entry, saying so when a link led there.
bool DeviceTree::missing(const Walk& walk, int link, const std::string& host, Resolved* out) const {
    if (link >= 0) mReport(walk.linkText(link) + ", which is not in the tree");
    out->hostPath = walk.wouldBe(host);
    return false;
}

bool DeviceTree::resolve(const std::string& path, Resolved* out) const {
    Walk walk;
    if (!openRoot(&walk)) return false;
    walk.prepend(path, -1);
    while (!walk.pending.empty()) {
        Walk::Component c = std::move(walk.pending.front());
        walk.pending.pop_front();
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
        bool atTop = walk.places.size() == 1;
        Place next;
        Opened opened = openComponent(walk, c.name, &next);
        if (opened == Opened::kFailed) return false;
        if (opened != Opened::kOpened) {
            const char* fallback = atTop && opened == Opened::kNoEntry ? fallbackOf(c.name) : nullptr;
            if (fallback != nullptr && ++walk.hops <= kMaxLinks) {
                walk.prepend(fallback, c.link);
                continue;
            }
            return missing(walk, c.link, next.host, out);
        }
        struct stat st;
        if (fstat(next.fd.get(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            if (!followLink(&walk, std::move(next))) return false;
        } else if (S_ISDIR(st.st_mode)) {
            walk.places.push_back(std::move(next));
        } else if (!walk.pending.empty()) {
            // What is missing is the next component, not the file: a link that led to the
            // file named something that exists.
            return missing(walk, walk.pending.front().link, next.host, out);
        } else {
            return found(out, std::move(next.fd), st, next.host, next.shown, next.partition, next.inside);
        }
    }
    // The path ends at a directory.
    Place& here = walk.places.back();
    struct stat st;
    if (fstat(here.fd.get(), &st) != 0) return false;
    return found(out, std::move(here.fd), st, here.host, here.shown, here.partition, here.inside);
}

}  // namespace android::host
