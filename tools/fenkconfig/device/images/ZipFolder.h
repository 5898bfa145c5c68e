#pragma once

// One folder of a zip archive read as a file system: a target-files package's VENDOR/ as the
// vendor partition. The directories that the entries' names imply are there without entries of
// their own; a link is an entry that a Unix mode marks as one, its target its data.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/images/FileSystemImage.h"
#include "device/images/ZipArchive.h"

namespace fenkconfig {

class ZipFolder : public FileSystemImage {
public:
    // Returns the entries of archive under folder ("VENDOR"; "" for all of them) as a file
    // system, empty when there are none; nullptr with *error, one line, when one name is both
    // a file and a directory there, or folder is an entry that is not a directory.
    static std::unique_ptr<ZipFolder> open(std::shared_ptr<const ZipArchive> archive, const std::string& folder,
                                           std::string* error);

    bool lookUp(const std::string& path, ImageEntry* entry, std::string* error) override;
    bool list(const ImageEntry& dir, size_t maxNames, std::vector<std::string>* names, std::string* error) override;
    bool read(const ImageEntry& entry, uint64_t offset, size_t count, void* out, std::string* error) override;

private:
    struct Node {
        std::string name;
        std::string path;  // in the archive
        ImageEntry::Type type;
        const ZipEntry* entry;  // nullptr for a directory that only names imply
        std::vector<uint32_t> children;
    };
    explicit ZipFolder(std::shared_ptr<const ZipArchive> archive) : mArchive(std::move(archive)) {}
    bool add(const ZipEntry& entry, const std::string& path, std::string* error);

    std::shared_ptr<const ZipArchive> mArchive;
    std::vector<Node> mNodes;                          // the root first
    std::unordered_map<std::string, uint32_t> mPaths;  // below the root
};

}  // namespace fenkconfig
