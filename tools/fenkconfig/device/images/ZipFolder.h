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
    // a file and a directory there, the names there and the folders they imply pass a million,
    // or folder is an entry that is not a directory.
    static std::unique_ptr<ZipFolder> open(std::shared_ptr<const ZipArchive> archive, const std::string& folder,
                                           std::string* error);

    bool lookUp(const std::string& path, ImageEntry* entry, std::string* error) override;
    bool list(const ImageEntry& dir, size_t maxNames, std::vector<std::string>* names, std::string* error) override;
    bool read(const ImageEntry& entry, uint64_t offset, size_t count, void* out, std::string* error) override;

private:
    struct Node {
        std::string name;
        uint32_t parent;
        ImageEntry::Type type;
        const ZipEntry* entry;  // nullptr for a directory that only names imply
        std::vector<uint32_t> children;  // in the archive's order
        std::unordered_map<std::string, uint32_t> byName;
    };
    explicit ZipFolder(std::shared_ptr<const ZipArchive> archive, std::string folder)
        : mArchive(std::move(archive)), mFolder(std::move(folder)) {}
    bool add(const ZipEntry& entry, const std::string& path, std::string* error);
    // Returns the node's name in the archive.
    std::string pathOf(uint32_t node) const;

    std::shared_ptr<const ZipArchive> mArchive;
    const std::string mFolder;
    std::vector<Node> mNodes;  // the root first
};

}  // namespace fenkconfig
