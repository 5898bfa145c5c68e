#pragma once

// One input through one of the readers: as a property file in a throw-away device
// tree, or as a configuration file for lint. Shared by the fuzz targets and their
// regression test.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <android-base/unique_fd.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/PropertyFiles.h>

#include "readers/Lint.h"

namespace fenkfuzz {

// The throw-away device tree: the input can import itself as /in.prop and a small file as
// /other.prop.
class ReaderRoot {
public:
    ReaderRoot() { device.write("/other.prop", "import /in.prop ro.*\nro.other=1\n"); }

    android::host::HostDevice device;
};

// Reads the input as /in.prop; whatever it holds, each name read is one the property service
// takes and comes once, and no value holds a NUL byte.
inline void runPropertyInput(const ReaderRoot& root, const std::string& content) {
    root.device.write("/in.prop", content);
    android::host::PropertyFiles files;
    std::string error;
    files.readDeviceFile("/in.prop", &error);
    std::set<std::string> names;
    for (const android::host::Property& property : files.properties()) {
        if (!android::host::isLegalPropertyName(property.name)) abort();
        if (!names.insert(property.name).second) abort();
        if (property.value.find('\0') != std::string::npos) abort();
    }
}

// Lints the input, with what lint prints sent to /dev/null.
inline void runLintInput(const ReaderRoot& root, const std::string& content) {
    root.device.write("/lint.ini", content);
    fflush(stdout);
    android::base::unique_fd saved(dup(STDOUT_FILENO));
    android::base::unique_fd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!saved.ok() || !null.ok() || dup2(null.get(), STDOUT_FILENO) < 0) abort();
    fenkconfig::lintFiles({root.device.root() + "/lint.ini"});
    fflush(stdout);
    dup2(saved.get(), STDOUT_FILENO);
}

}  // namespace fenkfuzz
