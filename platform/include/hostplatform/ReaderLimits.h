#pragma once

// The largest files that the readers take on the host, in one place: the image reader takes out
// no file larger than the property and configuration readers would read.

#include <cstddef>
#include <string>

namespace android::host {

// The largest configuration file that the reader is given under a device root. The reader's
// time grows with the square of a file's entries: device configuration files are a few
// kilobytes, and one of a megabyte (30,000 entries) takes a few seconds.
constexpr long long kMaxConfigFileSize = 1024 * 1024;

// The largest property file: far beyond any real one; it also ends a pipe that never does.
constexpr size_t kMaxPropertyFileSize = 16 << 20;

// The largest file that any reader takes: a property file.
constexpr size_t kMaxFileTaken = kMaxPropertyFileSize;

// Returns why a configuration file of size bytes, over kMaxConfigFileSize, is not read.
inline std::string oversizedConfigFile(long long size) {
    return std::to_string(size) + " bytes, more than the " + std::to_string(kMaxConfigFileSize) +
           " read on the host; not read";
}

// Returns why a property file over kMaxPropertyFileSize is not read.
inline std::string oversizedPropertyFile() {
    return "more than " + std::to_string(kMaxPropertyFileSize >> 20) + " MiB, so no property file";
}

}  // namespace android::host
