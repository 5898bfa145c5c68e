// Maps the library's device paths under the host device root. The library is
// linked with --wrap for access and iniparser_load, so its own calls land here
// while every other file access in the process is left alone.

#include <hostplatform/HostPlatform.h>

#include <errno.h>
#include <unistd.h>

#include <mutex>

#include <iniparser.h>

namespace android::host {
namespace {

struct Root {
    std::mutex lock;
    std::string path;
};

Root& root() {
    static Root* r = new Root;  // never destroyed: paths may be mapped during static teardown
    return *r;
}

}  // namespace

void setDeviceRoot(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed == "/") trimmed.clear();
    std::lock_guard<std::mutex> guard(root().lock);
    root().path = trimmed;
}

std::string devicePath(const char* path) {
    if (path == nullptr) return std::string();
    std::lock_guard<std::mutex> guard(root().lock);
    if (path[0] != '/' || root().path.empty()) return path;
    return root().path + path;
}

}  // namespace android::host

extern "C" int __wrap_access(const char* path, int mode) {
    // What access(NULL) gives, without handing it a null that it is declared never to get.
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    return access(android::host::devicePath(path).c_str(), mode);
}

extern "C" dictionary* __wrap_iniparser_load(const char* path) {
    if (path == nullptr) return nullptr;
    return iniparser_load(android::host::devicePath(path).c_str());
}
