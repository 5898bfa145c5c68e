// A device root with its files and boot properties, set up on the host services.

#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace android::host {
namespace {

std::string makeTemporaryRoot() {
    // mkdtemp replaces the six X's inside the string's own buffer, so the string returned is the
    // name of the directory it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "fenkdevice.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(pattern + ": cannot make a device root: " + std::strerror(errno));
    }
    return pattern;
}

}  // namespace

HostDevice::HostDevice() : HostDevice(makeTemporaryRoot(), true) {}

HostDevice::HostDevice(std::string root) : HostDevice(std::move(root), false) {}

// Both public constructors end here, and only the one without arguments passes true, so a root
// given by the caller is never deleted.
HostDevice::HostDevice(std::string root, bool ownsRoot)
    : mRoot(std::move(root)), mOwnsRoot(ownsRoot) {
    boot({});
}

HostDevice::~HostDevice() {
    // The property store belongs to the process, not to this object, so what is left in it would
    // reach the next user.
    setDeviceRoot("");
    clearProperties();
    if (!mOwnsRoot) return;
    std::error_code ignored;
    // The error_code overload reports failure without throwing; a filesystem error thrown out of a
    // destructor would end the program.
    std::filesystem::remove_all(mRoot, ignored);
}

void HostDevice::write(const std::string& devicePath, const std::string& content) const {
    // The two strings are simply joined, so devicePath has to begin with '/': "/tmp/r" and "/a/b"
    // give "/tmp/r/a/b", but "a/b" would give "/tmp/ra/b".
    std::filesystem::path path = mRoot + devicePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open ends here too, since it sets the stream's fail state and the output above then
    // does nothing.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void HostDevice::boot(const std::map<std::string, std::string>& properties) {
    setDeviceRoot(mRoot);
    // Clearing first lets a second boot set the same "ro." names again, and drops forced failures
    // and old records. The values below go through setProperty, which records nothing, so
    // propertyWriteLines() starts empty after a boot.
    clearProperties();
    for (const auto& [name, value] : properties) {
        if (setProperty(name, value) != 0) {
            throw std::runtime_error("cannot boot with property '" + name + "' = '" + value + "'");
        }
    }
}

std::vector<std::string> HostDevice::propertyWriteLines() const {
    std::vector<std::string> lines;
    for (const PropertyWrite& w : propertyWrites()) {
        lines.push_back(w.name + "=" + w.value + " -> " + std::to_string(w.result));
    }
    return lines;
}

}  // namespace android::host
