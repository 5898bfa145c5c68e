// Resolves the library's device paths in the host device tree. The library is
// linked with --wrap for access and iniparser_load, so its own calls land here
// while every other file access in the process is left alone. The reader is
// handed /proc/self/fd/N of a file already resolved and checked, a path that
// cannot lead anywhere else.

#include <hostplatform/HostPlatform.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include <iniparser.h>

#include "DeviceTree.h"

namespace android::host {
namespace {

struct View {
    std::mutex lock;
    std::unique_ptr<DeviceTree> tree;  // nullptr: paths are used as they are
    std::set<std::string> reported;
    ReportSink sink;
    std::string loadHanded;  // the load in progress: the path the reader was handed
    std::string loadShown;   // and the file in the tree it stands for
};

View& view() {
    static View* v = new View;  // never destroyed: paths may be resolved during static teardown
    return *v;
}

// Called with the view's lock held.
void report(View& v, const std::string& message) {
    if (!v.reported.insert(message).second) return;
    if (v.sink) {
        v.sink(message);
    } else {
        fprintf(stderr, "%s\n", message.c_str());
    }
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Opens what the reader may be given for a resolved path, reporting why not otherwise. A directory
// goes to the reader, which reads nothing from it, as on a device; a pipe or a device node would
// block it or feed it without end, and a very large file would keep it busy for hours.
android::base::unique_fd openForReader(View& v, const Resolved& r) {
    if (S_ISDIR(r.st.st_mode)) {
        report(v, r.shown + ": a directory, not a file; the reader finds nothing in it");
    } else if (!S_ISREG(r.st.st_mode)) {
        report(v, r.shown + ": not a regular file; not read");
        return {};
    } else if (r.st.st_size > kMaxConfigFileSize) {
        report(v, r.shown + ": " + oversizedConfigFile(r.st.st_size));
        return {};
    }
    android::base::unique_fd fd(open(descriptorPath(r.fd.get()).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) report(v, r.shown + ": cannot read: " + strerror(errno));
    return fd;
}

}  // namespace

void setDeviceView(const std::string& root, std::vector<Partition> partitions) {
    std::string trimmed = root;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    View& v = view();
    std::lock_guard<std::mutex> guard(v.lock);
    v.reported.clear();
    if (trimmed.empty()) {
        v.tree.reset();
        return;
    }
    v.tree = std::make_unique<DeviceTree>(trimmed, std::move(partitions),
                                          [&v](const std::string& message) { report(v, message); });
}

void setDeviceRoot(const std::string& root) { setDeviceView(root, {}); }

std::string devicePath(const char* path) {
    if (path == nullptr) return std::string();
    View& v = view();
    std::lock_guard<std::mutex> guard(v.lock);
    if (path[0] != '/' || v.tree == nullptr) return path;
    Resolved r;
    v.tree->resolve(path, &r);
    return r.hostPath;
}

int openDevicePath(const char* path, int flags) {
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    View& v = view();
    std::unique_lock<std::mutex> guard(v.lock);
    if (path[0] != '/' || v.tree == nullptr) {
        guard.unlock();
        return open(path, flags | O_CLOEXEC);
    }
    Resolved r;
    if (!v.tree->resolve(path, &r)) {
        errno = ENOENT;
        return -1;
    }
    return open(descriptorPath(r.fd.get()).c_str(), flags | O_CLOEXEC);
}

std::vector<std::string> listDeviceDirectory(const std::string& path) {
    View& v = view();
    std::unique_lock<std::mutex> guard(v.lock);
    std::vector<std::string> names;
    android::base::unique_fd fd;
    if (path.empty() || path[0] != '/' || v.tree == nullptr) {
        guard.unlock();
        fd.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        Resolved r;
        if (!v.tree->resolve(path, &r) || !S_ISDIR(r.st.st_mode)) return names;
        if (r.partition != nullptr && r.partition->list) {
            std::string error;
            if (!r.partition->list(r.inside, &names, &error)) report(v, error);
            return names;
        }
        fd.reset(open(descriptorPath(r.fd.get()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    DIR* dir = fd.ok() ? fdopendir(fd.get()) : nullptr;
    if (dir == nullptr) return names;
    [[maybe_unused]] int ownedByDir = fd.release();  // closedir closes it
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

std::string treeFile(const std::string& path) {
    View& v = view();
    std::lock_guard<std::mutex> guard(v.lock);
    if (path.empty() || path[0] != '/' || v.tree == nullptr) return path;
    Resolved r;
    return v.tree->resolve(path, &r) ? r.shown : std::string();
}

std::string withTreeFile(const std::string& message) {
    View& v = view();
    std::lock_guard<std::mutex> guard(v.lock);
    if (v.loadHanded.empty()) return message;
    std::string out = message;
    for (size_t at = out.find(v.loadHanded); at != std::string::npos;
         at = out.find(v.loadHanded, at + v.loadShown.size())) {
        out.replace(at, v.loadHanded.size(), v.loadShown);
    }
    return out;
}

void setReportSink(ReportSink sink) {
    View& v = view();
    std::lock_guard<std::mutex> guard(v.lock);
    v.sink = std::move(sink);
}

}  // namespace android::host

using android::host::Resolved;
using android::host::View;

extern "C" int __wrap_access(const char* path, int mode) {
    // What access(NULL) gives, without handing it a null that it is declared never to get.
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    View& v = android::host::view();
    std::unique_lock<std::mutex> guard(v.lock);
    if (path[0] != '/' || v.tree == nullptr) {
        guard.unlock();
        return access(path, mode);
    }
    Resolved r;
    if (!v.tree->resolve(path, &r)) {
        errno = ENOENT;
        return -1;
    }
    if (mode == F_OK) return 0;
    return access(android::host::descriptorPath(r.fd.get()).c_str(), mode);
}

extern "C" dictionary* __wrap_iniparser_load(const char* path) {
    if (path == nullptr) return nullptr;
    View& v = android::host::view();
    std::unique_lock<std::mutex> guard(v.lock);
    if (path[0] != '/' || v.tree == nullptr) {
        guard.unlock();
        return iniparser_load(path);
    }
    Resolved r;
    if (!v.tree->resolve(path, &r)) return nullptr;
    android::base::unique_fd fd = android::host::openForReader(v, r);
    if (!fd.ok()) return nullptr;
    v.loadHanded = android::host::descriptorPath(fd.get());
    v.loadShown = r.shown;
    std::string handed = v.loadHanded;
    // The reader's error callback may call withTreeFile.
    guard.unlock();
    dictionary* dict = iniparser_load(handed.c_str());
    guard.lock();
    v.loadHanded.clear();
    v.loadShown.clear();
    return dict;
}
