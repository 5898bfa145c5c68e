#pragma once

// One input through one of the tool's readers: as a property file in a throw-away device
// tree, or as a configuration file for lint. Shared by the fuzz targets and their
// regression test.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <hostplatform/HostPlatform.h>

#include "Lint.h"
#include "PropertyFiles.h"

namespace fenkfuzz {

class ReaderRoot {
public:
    // Makes the device root; the input can import itself as /in.prop and a small file as
    // /other.prop.
    ReaderRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fenkreaders.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        mRoot = pattern;
        android::host::setDeviceRoot(mRoot);
        write("/other.prop", "import /in.prop ro.*\nro.other=1\n");
    }
    ~ReaderRoot() {
        android::host::setDeviceRoot("");
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }
    ReaderRoot(const ReaderRoot&) = delete;
    ReaderRoot& operator=(const ReaderRoot&) = delete;

    std::string path(const char* devicePath) const { return mRoot + devicePath; }
    void write(const char* devicePath, const std::string& content) const {
        std::ofstream out(path(devicePath), std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) abort();
    }

private:
    std::string mRoot;
};

// Reads the input as /in.prop; whatever it holds, each name read is one the property service
// takes and comes once, and no value holds a NUL byte.
inline void runPropertyInput(const ReaderRoot& root, const std::string& content) {
    root.write("/in.prop", content);
    fenkconfig::PropertyFiles files;
    std::string error;
    files.readDeviceFile("/in.prop", &error);
    std::set<std::string> names;
    for (const fenkconfig::Property& property : files.properties()) {
        if (!android::host::isLegalPropertyName(property.name)) abort();
        if (!names.insert(property.name).second) abort();
        if (property.value.find('\0') != std::string::npos) abort();
    }
}

// Lints the input, with what lint prints sent to /dev/null.
inline void runLintInput(const ReaderRoot& root, const std::string& content) {
    root.write("/lint.ini", content);
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) abort();
    close(null);
    fenkconfig::lintFiles({root.path("/lint.ini")});
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

}  // namespace fenkfuzz
