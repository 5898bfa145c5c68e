#pragma once

// The rules that every image reader takes names and file modes by.

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "device/images/FileSystemImage.h"

namespace fenkconfig {

// Returns true when name is one entry of a path: not empty, "." or "..", and without '/' or NUL.
inline bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Returns the type of entry that a file mode gives, in the bits that ext4, EROFS and a zip's Unix
// attributes share with this host; kNone for a type that none of them has.
inline ImageEntry::Type entryTypeOfMode(uint32_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return ImageEntry::Type::kDirectory;
        case S_IFREG:
            return ImageEntry::Type::kFile;
        case S_IFLNK:
            return ImageEntry::Type::kLink;
        case S_IFCHR:
        case S_IFBLK:
            return ImageEntry::Type::kDevice;
        case S_IFIFO:
            return ImageEntry::Type::kFifo;
        case S_IFSOCK:
            return ImageEntry::Type::kSocket;
        default:
            return ImageEntry::Type::kNone;
    }
}

}  // namespace fenkconfig
