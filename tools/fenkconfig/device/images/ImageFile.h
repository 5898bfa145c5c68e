#pragma once

// What one image file holds: a file system, raw or sparse, or the file systems of a package.

#include <memory>
#include <string>
#include <vector>

#include "device/images/FileSystemImage.h"
#include "device/images/ImageBytes.h"

namespace fenkconfig {

// One file system of an image file, as lookups name it.
struct NamedFileSystem {
    std::string name;   // "" for the image as a whole
    std::string label;  // what it is, e.g. "ext4"
    std::unique_ptr<FileSystemImage> image;
};

// Far more than the partitions and images of any build: the file systems one image file may hold.
constexpr size_t kMaxFileSystems = 1024;

// Prepares the readers of every kind, so that a process can be confined before it opens one.
void prepareImageReaders();

// Fills *out with the file systems in the bytes of an image file, found at depth levels of
// nesting in packages (0 for a file of its own): one unnamed, or a package's each named as
// openPackage names them; adds to *notes what was read in place of what is damaged. Returns false with *error, one line, when it holds none that can be
// read: a damaged sparse image or package, a file system that cannot be read, or none of
// ext4, EROFS, a super image or a zip.
bool openImageFile(std::shared_ptr<const ImageBytes> bytes, unsigned depth, std::vector<NamedFileSystem>* out,
                   std::vector<std::string>* notes, std::string* error);

}  // namespace fenkconfig
