#pragma once

// What a build ships its partitions in: a super image (dynamic partitions), a target-files
// package's folders, a zip of partition images, a zip inside a zip. Each file system in one is
// named by where it lies there.

#include <memory>
#include <string>
#include <vector>

#include "device/images/ImageBytes.h"
#include "device/images/ImageFile.h"

namespace fenkconfig {

// Returns true when bytes, a sparse image already expanded, hold a super image or a zip.
bool isPackage(const ImageBytes& bytes);

// Fills *out with the file systems in the package in bytes: a super image's logical partitions
// ("vendor_a"; slot b's from its own metadata where the image keeps one per slot), a zip's
// upper-case top folders ("VENDOR"), its images ("IMAGES/vendor.img") and those of the super
// images and zips in it ("IMAGES/super.img:vendor_a"), depth levels of nesting at most. A
// partition or image that is no file system that can be read is listed as one that fails with
// why. Adds to *notes each damaged copy of metadata that a backup stood in for, named by where
// it lies. Returns false with *error, one line, when the package itself cannot be read: metadata
// that do not add up, a damaged zip, nesting too deep, or nothing in it to read.
bool openPackage(std::shared_ptr<const ImageBytes> bytes, unsigned depth, std::vector<NamedFileSystem>* out,
                 std::vector<std::string>* notes, std::string* error);

}  // namespace fenkconfig
