#pragma once

// An EROFS image read in place: its superblock, then only the inodes, directory blocks and data
// that a lookup, a listing or a read needs, whatever the image's size.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/images/ErofsCompressed.h"
#include "device/images/ErofsFormat.h"
#include "device/images/FileSystemImage.h"
#include "device/images/ImageBytes.h"

namespace fenkconfig {

class ErofsImage : public FileSystemImage {
public:
    // Returns the opened image, or nullptr with *error when bytes do not hold an EROFS image,
    // its superblock is damaged or cut short, it uses a feature this reader does not know, or its
    // root is not a directory.
    static std::unique_ptr<ErofsImage> open(std::shared_ptr<const ImageBytes> bytes, std::string* error);
    ErofsImage(const ErofsImage&) = delete;
    ErofsImage& operator=(const ErofsImage&) = delete;

    bool lookUp(const std::string& path, ImageEntry* entry, std::string* error) override;
    bool list(const ImageEntry& dir, size_t maxNames, std::vector<std::string>* names, std::string* error) override;
    bool read(const ImageEntry& entry, uint64_t offset, size_t count, void* out, std::string* error) override;

private:
    // One directory block's entries, each name pointing into the block's bytes.
    struct DirEntry {
        std::string_view name;
        uint64_t nid;
        uint8_t type;
    };
    struct DirBlock {
        std::vector<unsigned char> bytes;  // swapped, never copied: the names point into it
        std::vector<DirEntry> entries;
    };

    ErofsImage(std::shared_ptr<const ImageBytes> bytes, uint32_t features, uint64_t metaStart, uint64_t root)
        : mBytes(std::move(bytes)), mCompressed(*mBytes, features), mMetaStart(metaStart), mRoot(root) {}
    bool readInode(uint64_t nid, erofs::Inode* inode, std::string* error) const;
    // Fills out with the count bytes at offset of an inode's data, which lie within its size.
    bool readData(const erofs::Inode& inode, uint64_t offset, size_t count, unsigned char* out, std::string* error);
    bool readInline(const erofs::Inode& inode, uint64_t offset, size_t count, unsigned char* out,
                    std::string* error) const;
    bool readChunks(const erofs::Inode& inode, uint64_t offset, size_t count, unsigned char* out,
                    std::string* error) const;
    // Reads block index of a directory; false with *error when its entries are not in order,
    // overlap or hold a name no directory can.
    bool readDirBlock(const erofs::Inode& dir, uint64_t index, DirBlock* block, std::string* error);
    // Sets *found to the entry of name in *block, or to nullptr when the directory has none.
    bool find(const erofs::Inode& dir, std::string_view name, const DirEntry** found, DirBlock* block,
              std::string* error);

    std::shared_ptr<const ImageBytes> mBytes;
    ErofsCompressed mCompressed;
    const uint64_t mMetaStart;  // the byte that inode 0 starts at
    const uint64_t mRoot;
};

}  // namespace fenkconfig
