#pragma once

// Partition images given as NAME=FILE: ext4 or EROFS, raw or Android sparse, read without
// mounting them.

#include <string>
#include <vector>

#include <hostplatform/HostPlatform.h>

namespace fenkconfig {

// Fills *out with the partition NAME whose files come out of FILE into a private folder as the
// lookups reach them, read by the image's confined reader. A file opened before in this process,
// or in the one that forked it, is not opened again: its partitions share its reader and what
// was taken out. Returns false with *error, one line naming the image, when option is not
// NAME=FILE or FILE is not an image that can be read.
bool openImage(const std::string& option, android::host::Partition* out, std::string* error);

// Opens each NAME=FILE image as openImage does, so that the children started next share them.
// Returns false with *error as openImage.
bool openImages(const std::vector<std::string>& options, std::string* error);

// Returns true when an opened image could not be read where a lookup reached.
bool imageReadFailed();

}  // namespace fenkconfig
