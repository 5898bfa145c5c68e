#pragma once

// An ext4 image read with e2fsprogs' libext2fs, one entry at a time.

#include <memory>
#include <string>
#include <vector>

#include <ext2fs/ext2fs.h>

namespace fenkconfig {

class Ext4Image {
public:
    // Returns the opened image, or nullptr with *error saying why libext2fs cannot read it.
    static std::unique_ptr<Ext4Image> open(const std::string& file, std::string* error);
    ~Ext4Image();
    Ext4Image(const Ext4Image&) = delete;
    Ext4Image& operator=(const Ext4Image&) = delete;

    // Copies the entry at path (relative to the image's root, no links in it) to folder/path: a
    // directory as an empty directory, a link as a link with the same target, a regular file with
    // its content, anything else as a FIFO standing in for it. Returns true when done or when the
    // image has no such entry; false with *error when the image cannot be read there.
    bool takeOut(const std::string& path, const std::string& folder, std::string* error);

    // Fills *names with the names in the directory at path, "." and ".." left out; none when the
    // image has no such directory. Returns false with *error when the image cannot be read there.
    bool list(const std::string& path, std::vector<std::string>* names, std::string* error);

private:
    explicit Ext4Image(ext2_filsys fs) : mFs(fs) {}
    // Finds the inode at path; EXT2_ET_FILE_NOT_FOUND when there is none.
    errcode_t lookUp(const std::string& path, ext2_ino_t* ino);
    bool readLink(ext2_ino_t ino, struct ext2_inode* inode, std::string* target, std::string* error);
    bool copyFile(ext2_ino_t ino, const std::string& to, std::string* error);

    ext2_filsys mFs;
};

}  // namespace fenkconfig
