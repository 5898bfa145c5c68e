#pragma once

// An ext4 image read in place with e2fsprogs' libext2fs, one entry at a time, raw or sparse.

#include <memory>
#include <string>
#include <vector>

#include <ext2fs/ext2fs.h>

#include "device/images/ImageBytes.h"

namespace fenkconfig {

class Ext4Image {
public:
    // Returns the opened image, or nullptr with *error saying why libext2fs cannot read it or
    // that its root is not a directory.
    static std::unique_ptr<Ext4Image> open(std::shared_ptr<const ImageBytes> bytes, std::string* error);
    ~Ext4Image();
    Ext4Image(const Ext4Image&) = delete;
    Ext4Image& operator=(const Ext4Image&) = delete;

    // Puts the entry at path (relative to the image's root, no links in it, its parent already
    // taken out) into folder: a directory as an empty directory, a link as a link with the same
    // target, a regular file with its content, anything else as a FIFO standing in for it. Only
    // folder is written, through descriptors, whatever the image's names and links; an entry
    // that another process put there first is kept. A file larger than any the readers take
    // (16 MiB) stands in as a hole of its size, so that its size tells the readers to refuse
    // it. Returns true when done or when the image has no such entry; false with *error when
    // the image cannot be read there or the run's folder limit would be passed.
    bool takeOut(const std::string& path, const std::string& folder, std::string* error);

    // Fills *names with the names in the directory at path, "." and ".." left out; none when the
    // image has no such directory. Returns false with *error when the image cannot be read there.
    bool list(const std::string& path, std::vector<std::string>* names, std::string* error);

private:
    Ext4Image(ext2_filsys fs, std::shared_ptr<const ImageBytes> bytes) : mFs(fs), mBytes(std::move(bytes)) {}
    // Finds the inode at path; EXT2_ET_FILE_NOT_FOUND when there is none.
    errcode_t lookUp(const std::string& path, ext2_ino_t* ino);
    bool readLink(ext2_ino_t ino, struct ext2_inode* inode, std::string* target, std::string* error);
    bool copyFile(ext2_ino_t ino, uint64_t size, int parent, const std::string& name, std::string* error);

    ext2_filsys mFs;
    std::shared_ptr<const ImageBytes> mBytes;
};

}  // namespace fenkconfig
