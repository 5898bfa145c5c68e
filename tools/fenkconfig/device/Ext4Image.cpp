/*
 * Reads an ext2-family file system image through libext2fs and recreates single entries of it in a
 * host folder. An open image owns its library handle until it is destroyed. Listing and taking out
 * both resolve their path from the image's root first, and both treat an absent path as success
 * with nothing done. What is taken out depends on the inode's type: a file's bytes, a link's text,
 * or an empty node.
 */
#include "device/Ext4Image.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <et/com_err.h>
#include <ext2fs/ext2_err.h>

namespace fenkconfig {

namespace {

// Always false, so that a caller can return it or put it after || in a chain of steps.
bool fail(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

}  // namespace

std::unique_ptr<Ext4Image> Ext4Image::open(const std::string& file, std::string* error) {
    // error_message names libext2fs's codes only once their table is added; adding it again is a no-op.
    initialize_ext2_error_table();
    ext2_filsys fs = nullptr;
    // Read-only: features that only matter to writers do not stop the open.
    errcode_t code = ext2fs_open2(file.c_str(), nullptr, EXT2_FLAG_64BITS, 0, 0, unix_io_manager, &fs);
    if (code != 0) {
        *error = error_message(code);
        return nullptr;
    }
    return std::unique_ptr<Ext4Image>(new Ext4Image(fs));
}

Ext4Image::~Ext4Image() { ext2fs_close_free(&mFs); }

bool Ext4Image::readLink(ext2_ino_t ino, struct ext2_inode* inode, std::string* target,
                         std::string* error) {
    size_t size = EXT2_I_SIZE(inode);
    // Keeps the read below inside its buffer and the cast to unsigned int exact: with a PATH_MAX
    // of 4096, 4095 bytes pass and 4096 are refused.
    if (size >= PATH_MAX) return fail(error, "a link target of " + std::to_string(size) + " bytes");
    if (ext2fs_is_fast_symlink(inode)) {
        const char* text = reinterpret_cast<const char*>(inode->i_block);
        // A fast link keeps its text in the inode's 60 bytes of block pointers, perhaps with no
        // NUL at the end, so both the size and the field bound the scan.
        target->assign(text, strnlen(text, std::min(size, sizeof(inode->i_block))));
        return true;
    }
    ext2_file_t file;
    errcode_t code = ext2fs_file_open(mFs, ino, 0, &file);
    if (code != 0) return fail(error, error_message(code));
    char buffer[PATH_MAX];
    unsigned int got = 0;
    code = ext2fs_file_read(file, buffer, static_cast<unsigned int>(size), &got);
    ext2fs_file_close(file);
    if (code != 0) return fail(error, error_message(code));
    target->assign(buffer, got);
    return true;
}

bool Ext4Image::copyFile(ext2_ino_t ino, const std::string& to, std::string* error) {
    ext2_file_t file;
    errcode_t code = ext2fs_file_open(mFs, ino, 0, &file);
    if (code != 0) return fail(error, error_message(code));
    // O_EXCL makes an existing file or link at this name an error, so nothing is overwritten or
    // written through a link.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A failed open skips the loop but still reaches the closing of the image's file below.
    bool copied = out >= 0 || fail(error, "cannot write " + to + ": " + strerror(errno));
    char buffer[65536];
    while (copied) {
        unsigned int got = 0;
        code = ext2fs_file_read(file, buffer, sizeof(buffer), &got);
        if (code != 0) copied = fail(error, error_message(code));
        if (!copied || got == 0) break;
        if (write(out, buffer, got) != static_cast<ssize_t>(got)) {
            copied = fail(error, "cannot write " + to + ": " + strerror(errno));
        }
    }
    if (out >= 0) close(out);
    ext2fs_file_close(file);
    return copied;
}

errcode_t Ext4Image::lookUp(const std::string& path, ext2_ino_t* ino) {
    *ino = EXT2_ROOT_INO;
    // For "system/etc", begin and end are 0 and 6, then 7 and 10; begin becomes 11 and the walk
    // ends. An empty path gives the root itself.
    for (size_t begin = 0; begin < path.size();) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        ext2_ino_t next = 0;
        errcode_t code = ext2fs_lookup(mFs, *ino, path.c_str() + begin, static_cast<int>(end - begin),
                                       nullptr, &next);
        // A component below a plain file or a link, which is not followed here, counts as absent
        // and not as an error.
        if (code == EXT2_ET_NO_DIRECTORY) return EXT2_ET_FILE_NOT_FOUND;
        if (code != 0) return code;
        *ino = next;
        begin = end + 1;
    }
    return 0;
}

bool Ext4Image::list(const std::string& path, std::vector<std::string>* names, std::string* error) {
    ext2_ino_t ino;
    errcode_t code = lookUp(path, &ino);
    if (code == EXT2_ET_FILE_NOT_FOUND) return true;
    if (code == 0) {
        auto add = [](ext2_ino_t, int, struct ext2_dir_entry* entry, int, int, char*, void* data) {
            // The entry's name has no NUL at its end, so its length must come from the entry.
            std::string name(entry->name, ext2fs_dirent_name_len(entry));
            if (name != "." && name != "..") static_cast<std::vector<std::string>*>(data)->push_back(name);
            return 0;
        };
        code = ext2fs_dir_iterate2(mFs, ino, 0, nullptr, add, names);
    }
    // A path that names something other than a directory lists nothing and succeeds.
    return code == 0 || code == EXT2_ET_NO_DIRECTORY || fail(error, path + ": " + error_message(code));
}

// Makes no parent folders, so those of path must already exist under folder.
bool Ext4Image::takeOut(const std::string& path, const std::string& folder, std::string* error) {
    ext2_ino_t ino;
    errcode_t code = lookUp(path, &ino);
    if (code == EXT2_ET_FILE_NOT_FOUND) return true;
    if (code != 0) return fail(error, path + ": " + error_message(code));

    struct ext2_inode inode;
    code = ext2fs_read_inode(mFs, ino, &inode);
    if (code != 0) return fail(error, path + ": " + error_message(code));
    std::string to = folder + "/" + path;
    std::string why;
    bool done;
    if (LINUX_S_ISREG(inode.i_mode)) {
        done = copyFile(ino, to, &why);
    } else if (LINUX_S_ISLNK(inode.i_mode)) {
        std::string target;
        // The link keeps its text unresolved, so its target need not exist on the host.
        done = readLink(ino, &inode, &target, &why) &&
               (symlink(target.c_str(), to.c_str()) == 0 ||
                fail(&why, "cannot make " + to + ": " + strerror(errno)));
    } else {
        // A directory arrives without its entries; devices, sockets and pipes all become a FIFO,
        // which keeps the name present but carries no data.
        int made = LINUX_S_ISDIR(inode.i_mode) ? mkdir(to.c_str(), 0700) : mkfifo(to.c_str(), 0600);
        done = made == 0 || fail(&why, "cannot make " + to + ": " + strerror(errno));
    }
    return done || fail(error, path + ": " + why);
}

}  // namespace fenkconfig
