#pragma once

// Partition images given as NAME=FILE: ext4 or EROFS, raw or Android sparse, and the packages
// that hold them (super images, zips), read without mounting them.

#include <string>
#include <vector>

#include <hostplatform/HostPlatform.h>

namespace fenkconfig {

// Fills *out with the partition NAME whose files come out of FILE (or of its file system PART,
// for a package: a super image's vendor_a, a zip's VENDOR or IMAGES/vendor.img) into a private
// folder as the lookups reach them, read by the file's confined reader. A file opened before in
// this process, or in the one that forked it, is not opened again: its partitions share its
// reader and what was taken out. Returns false with *error, one line naming the image by flag
// (the option that gave it, as typed), when option is not NAME=FILE[:PART], FILE is not an image
// that can be read, or PART is not in it.
bool openImage(const std::string& option, const std::string& flag, android::host::Partition* out,
               std::string* error);

// Opens the file of each image option in *options, all given by flag, for the run, so that the children started
// next share them, and lowers each into NAME=FILE or NAME=FILE:PART: a package given alone into
// each partition it holds that the device mounts (bar those that a NAME=... option gives), a
// package given as NAME=FILE into its NAME partition; of slot slot where it holds both slots,
// else of slot a, said on stderr. Returns false with *error as openImage, and when a package
// holds none of those partitions or no partition of slot.
bool lowerImages(std::vector<std::string>* options, const std::string& flag, char slot, std::string* error);

// Returns true when an opened image could not be read where a lookup reached.
bool imageReadFailed();

// Returns the descriptors that a forked process needs to reach the run's image readers.
std::vector<int> imageDescriptors();

}  // namespace fenkconfig
