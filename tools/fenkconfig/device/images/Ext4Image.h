#pragma once

// An ext4 image read in place with e2fsprogs' libext2fs, one entry at a time, raw or sparse.

#include <memory>
#include <string>
#include <vector>

#include <ext2fs/ext2fs.h>

#include "device/images/FileSystemImage.h"
#include "device/images/ImageBytes.h"

namespace fenkconfig {

class Ext4Image : public FileSystemImage {
public:
    // Sets up what libext2fs sets up on first use (its error texts), so that a process can be
    // confined before the first image is opened.
    static void prepare();
    // Returns the opened image, or nullptr with *error saying why libext2fs cannot read it or
    // that its root is not a directory.
    static std::unique_ptr<Ext4Image> open(std::shared_ptr<const ImageBytes> bytes, std::string* error);
    ~Ext4Image() override;
    Ext4Image(const Ext4Image&) = delete;
    Ext4Image& operator=(const Ext4Image&) = delete;

    bool lookUp(const std::string& path, ImageEntry* entry, std::string* error) override;
    bool list(const ImageEntry& dir, size_t maxNames, std::vector<std::string>* names, std::string* error) override;
    bool read(const ImageEntry& entry, uint64_t offset, size_t count, void* out, std::string* error) override;

private:
    Ext4Image(ext2_filsys fs, std::shared_ptr<const ImageBytes> bytes) : mFs(fs), mBytes(std::move(bytes)) {}

    ext2_filsys mFs;
    std::shared_ptr<const ImageBytes> mBytes;
};

}  // namespace fenkconfig
