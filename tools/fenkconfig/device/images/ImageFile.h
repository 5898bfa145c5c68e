#pragma once

// What one image file holds: a file system, raw or sparse.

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

// Prepares the readers of every kind, so that a process can be confined before it opens one.
void prepareImageReaders();

// Fills *out with the file systems in the bytes of an image file. Returns false with *error,
// one line, when it holds none that can be read: a damaged sparse image, a file system that
// cannot be read, or neither ext4 nor EROFS.
bool openImageFile(std::shared_ptr<const ImageBytes> bytes, std::vector<NamedFileSystem>* out, std::string* error);

}  // namespace fenkconfig
