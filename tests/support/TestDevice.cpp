/*
 * Redirects the host platform's root, properties and log sink to a temporary directory for as long
 * as an object lives, then resets them. These settings and the captured lines belong to the whole
 * process, not to the object, so tests should keep one device alive at a time. Files and
 * properties have to be set before the store under test is built if its load is to see them.
 */
#include "TestDevice.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include <hostplatform/HostPlatform.h>

namespace fenktest {
namespace {

// Held for each access to gLog, as the sink may be called from whichever thread logs.
std::mutex gLogLock;
std::vector<LogLine> gLog;

}  // namespace

TestDevice::TestDevice() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fenkdevice.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real directory name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    mRoot = pattern;
    android::host::setDeviceRoot(mRoot);
    android::host::clearProperties();
    clearLog();
    android::host::setLogSink([](int priority, const char* tag, const char* message) {
        std::lock_guard<std::mutex> guard(gLogLock);
        gLog.push_back({priority, tag, message});
    });
}

TestDevice::~TestDevice() {
    android::host::setLogSink({});
    android::host::setDeviceRoot("");
    android::host::clearProperties();
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(mRoot, ignored);
}

void TestDevice::write(const std::string& devicePath, const std::string& content) {
    // Joined as strings because devicePath starts with a slash: the path operator / would treat it
    // as absolute and drop mRoot.
    std::filesystem::path path = mRoot + devicePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void TestDevice::setProperties(const std::vector<std::pair<std::string, std::string>>& props) {
    // The inner block closes the stream, and so flushes it, before loadProperties reads the file.
    std::string file = mRoot + "/.test.props";
    {
        std::ofstream out(file, std::ios::trunc);
        for (const auto& [name, value] : props) out << name << '=' << value << '\n';
    }
    std::string error;
    if (!android::host::loadProperties(file, &error)) throw std::runtime_error(error);
    unlink(file.c_str());
}

std::vector<LogLine> TestDevice::log() const {
    std::lock_guard<std::mutex> guard(gLogLock);
    return gLog;
}

std::vector<std::string> TestDevice::messages(int priority) const {
    std::vector<std::string> out;
    // log() returns a copy, so the lock is not held while filtering. A negative priority selects
    // every line.
    for (const LogLine& line : log()) {
        if (priority < 0 || line.priority == priority) out.push_back(line.message);
    }
    return out;
}

void TestDevice::clearLog() {
    std::lock_guard<std::mutex> guard(gLogLock);
    gLog.clear();
}

}  // namespace fenktest
