#pragma once

// Partition images given as NAME=FILE: ext4 or EROFS, raw or Android sparse, read without
// mounting them.

#include <string>

#include <hostplatform/HostPlatform.h>

namespace fenkconfig {

// Fills *out with the partition NAME whose files come out of FILE into a private folder as the
// lookups reach them (an EROFS image comes out whole: erofs-utils takes out nothing less). Returns
// false with *error, one line naming the image, when option is not NAME=FILE or FILE is not an
// image that can be read.
bool openImage(const std::string& option, android::host::Partition* out, std::string* error);

// Returns true when an opened image could not be read where a lookup reached.
bool imageReadFailed();

}  // namespace fenkconfig
