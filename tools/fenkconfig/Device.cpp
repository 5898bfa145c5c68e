// Prepares the platform stand-in so that the real store loads the device tree
// given on the command line.

#include "Device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <hostplatform/HostPlatform.h>
#include <log/log.h>

#include "Text.h"

namespace fenkconfig {

namespace {

char priorityLetter(int priority) {
    switch (priority) {
        case ANDROID_LOG_VERBOSE: return 'V';
        case ANDROID_LOG_DEBUG: return 'D';
        case ANDROID_LOG_INFO: return 'I';
        case ANDROID_LOG_WARN: return 'W';
        case ANDROID_LOG_ERROR: return 'E';
        case ANDROID_LOG_FATAL: return 'F';
        default: return '?';
    }
}

bool loadPropertyFile(const std::string& file, std::string* error) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        *error = "--props " + escaped(file) + ": cannot read: " + strerror(errno);
        return false;
    }
    // A pipe is fine (--props <(adb shell getprop)); a directory or a device is not a file.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        *error = "--props " + escaped(file) + ": not a regular file";
        return false;
    }
    std::string reason;
    if (!android::host::loadProperties(file, &reason)) {
        *error = "--props: " + escaped(reason);
        return false;
    }
    return true;
}

// Returns the --prop values as getprop lines, which keep each value exactly as given;
// false with *error for a value that is not NAME=VALUE with a legal name and one line.
bool propertyLines(const std::vector<std::string>& props, std::string* lines, std::string* error) {
    for (const std::string& prop : props) {
        size_t eq = prop.find('=');
        std::string name = prop.substr(0, eq);
        if (eq == std::string::npos || !isLegalPropertyName(name) ||
            prop.find_first_of("\r\n") != std::string::npos) {
            *error = "--prop '" + escaped(prop) + "': expected NAME=VALUE on one line, NAME a property name";
            return false;
        }
        *lines += "[" + name + "]: [" + prop.substr(eq + 1) + "]\n";
    }
    return true;
}

// The --prop values go through a private temporary file, the one way into the store that
// keeps later values winning over the --props files, as on a device.
bool loadPropertyValues(const std::vector<std::string>& props, std::string* error) {
    std::string lines;
    if (!propertyLines(props, &lines, error)) return false;
    if (lines.empty()) return true;

    std::error_code ec;
    std::string path = (std::filesystem::temp_directory_path(ec) / "fenkconfig-XXXXXX").string();
    if (ec) path = "/tmp/fenkconfig-XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd < 0) {
        *error = std::string("--prop: cannot create a temporary file: ") + strerror(errno);
        return false;
    }
    bool written = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    close(fd);
    std::string reason = "cannot write a temporary file";
    bool loaded = written && android::host::loadProperties(path, &reason);
    unlink(path.c_str());
    if (!loaded) *error = "--prop: " + reason;
    return loaded;
}

}  // namespace

bool setUpDevice(const Options& options, std::string* error) {
    struct stat st;
    if (stat(options.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "--root " + escaped(options.root) + ": not a directory";
        return false;
    }
    android::host::setDeviceRoot(options.root);

    for (const std::string& file : options.propFiles) {
        if (!loadPropertyFile(file, error)) return false;
    }
    if (!loadPropertyValues(options.props, error)) return false;

    int minPriority = options.verbosity >= 2   ? ANDROID_LOG_DEBUG
                      : options.verbosity == 1 ? ANDROID_LOG_INFO
                                               : ANDROID_LOG_SILENT;
    // The sink runs under the log's lock, so it writes with stdio only.
    android::host::setLogSink([minPriority](int priority, const char* tag, const char* message) {
        if (priority < minPriority) return;
        fprintf(stderr, "%c/%s: %s\n", priorityLetter(priority), tag, message);
    });
    return true;
}

}  // namespace fenkconfig
