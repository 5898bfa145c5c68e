// libext2fs reads the image through an I/O manager of our own over ImageBytes, so that a
// sparse image is read through its chunk map and nothing is expanded.

#include "device/images/Ext4Image.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <android-base/unique_fd.h>
#include <hostplatform/ReaderLimits.h>

#include <et/com_err.h>
#include <ext2fs/ext2_err.h>

#include "device/PrivateFolder.h"
#include "device/images/ImageFields.h"

namespace fenkconfig {

namespace {

constexpr uint64_t kMaxTakenOut = android::host::kMaxFileTaken;

bool fail(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

// The image that the next channel opens: libext2fs passes only a name to the manager.
thread_local const ImageBytes* gOpening = nullptr;

const ImageBytes* bytesOf(io_channel channel) { return static_cast<const ImageBytes*>(channel->private_data); }

errcode_t readBlocks(io_channel channel, unsigned long long block, int count, void* data) {
    uint64_t size = count < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(count))
                              : static_cast<uint64_t>(count) * static_cast<uint64_t>(channel->block_size);
    uint64_t blockSize = static_cast<uint64_t>(channel->block_size);
    if (block > UINT64_MAX / blockSize) return EXT2_ET_SHORT_READ;
    return bytesOf(channel)->read(block * blockSize, data, size) ? 0 : EXT2_ET_SHORT_READ;
}

errcode_t readBlocks32(io_channel channel, unsigned long block, int count, void* data) {
    return readBlocks(channel, block, count, data);
}

errcode_t refuseWrite(io_channel, unsigned long, int, const void*) { return EXT2_ET_RO_FILSYS; }
errcode_t refuseWrite64(io_channel, unsigned long long, int, const void*) { return EXT2_ET_RO_FILSYS; }
errcode_t nothing(io_channel) { return 0; }
errcode_t setBlockSize(io_channel channel, int size) {
    if (size <= 0) return EXT2_ET_INVALID_ARGUMENT;
    channel->block_size = size;
    return 0;
}
errcode_t noOption(io_channel, const char*, const char*) { return EXT2_ET_INVALID_ARGUMENT; }

errcode_t closeChannel(io_channel channel) {
    if (--channel->refcount > 0) return 0;
    ext2fs_free_mem(&channel->name);
    ext2fs_free_mem(&channel);
    return 0;
}

errcode_t openChannel(const char* name, int flags, io_channel* out);

struct_io_manager makeManager() {
    struct_io_manager manager = {};
    manager.magic = EXT2_ET_MAGIC_IO_MANAGER;
    manager.name = "fenkconfig image";
    manager.open = openChannel;
    manager.close = closeChannel;
    manager.set_blksize = setBlockSize;
    manager.read_blk = readBlocks32;
    manager.write_blk = refuseWrite;
    manager.flush = nothing;
    manager.write_byte = refuseWrite;
    manager.set_option = noOption;
    manager.read_blk64 = readBlocks;
    manager.write_blk64 = refuseWrite64;
    return manager;
}

struct_io_manager gManager = makeManager();

errcode_t openChannel(const char* name, int flags, io_channel* out) {
    if (gOpening == nullptr || (flags & IO_FLAG_RW) != 0) return EXT2_ET_OP_NOT_SUPPORTED;
    io_channel channel;
    errcode_t code = ext2fs_get_memzero(sizeof(*channel), &channel);
    if (code != 0) return code;
    code = ext2fs_get_mem(strlen(name) + 1, &channel->name);
    if (code != 0) {
        ext2fs_free_mem(&channel);
        return code;
    }
    strcpy(channel->name, name);
    channel->magic = EXT2_ET_MAGIC_IO_CHANNEL;
    channel->manager = &gManager;
    channel->block_size = 1024;
    channel->refcount = 1;
    channel->private_data = const_cast<ImageBytes*>(gOpening);
    *out = channel;
    return 0;
}

// Opens the directory name in parent, never through a link; -1 when there is none.
int openDirectory(int parent, const char* name) {
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::unique_ptr<Ext4Image> Ext4Image::open(std::shared_ptr<const ImageBytes> bytes, std::string* error) {
    // error_message names libext2fs's codes only once their table is added; adding it again is a no-op.
    initialize_ext2_error_table();
    ext2_filsys fs = nullptr;
    gOpening = bytes.get();
    // Read-only: features that only matter to writers do not stop the open.
    errcode_t code = ext2fs_open2("image", nullptr, EXT2_FLAG_64BITS, 0, 0, &gManager, &fs);
    gOpening = nullptr;
    if (code != 0) {
        *error = error_message(code);
        return nullptr;
    }
    std::unique_ptr<Ext4Image> image(new Ext4Image(fs, std::move(bytes)));
    struct ext2_inode root;
    code = ext2fs_read_inode(fs, EXT2_ROOT_INO, &root);
    if (code != 0) {
        *error = std::string("its root cannot be read: ") + error_message(code);
        return nullptr;
    }
    if (!LINUX_S_ISDIR(root.i_mode)) {
        *error = "its root is not a directory";
        return nullptr;
    }
    return image;
}

Ext4Image::~Ext4Image() { ext2fs_close_free(&mFs); }

bool Ext4Image::readLink(ext2_ino_t ino, struct ext2_inode* inode, std::string* target,
                         std::string* error) {
    size_t size = EXT2_I_SIZE(inode);
    if (size >= PATH_MAX) return fail(error, "a link target of " + std::to_string(size) + " bytes");
    if (ext2fs_is_fast_symlink(inode)) {
        const char* text = reinterpret_cast<const char*>(inode->i_block);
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

bool Ext4Image::copyFile(ext2_ino_t ino, uint64_t size, int parent, const std::string& name,
                         std::string* error) {
    if (size > static_cast<uint64_t>(INT64_MAX)) return fail(error, "a file of " + std::to_string(size) + " bytes");
    bool whole = size <= kMaxTakenOut;
    if (whole && !chargePrivateFolder(size, error)) return false;
    // Unnamed until complete, so that no other process reads it half written.
    android::base::unique_fd out(openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out < 0) return fail(error, std::string("cannot write ") + name + ": " + strerror(errno));
    bool copied = true;
    if (!whole) {
        copied = ftruncate(out, static_cast<off_t>(size)) == 0 ||
                 fail(error, std::string("cannot write ") + name + ": " + strerror(errno));
    } else {
        ext2_file_t file = nullptr;
        errcode_t code = ext2fs_file_open(mFs, ino, 0, &file);
        if (code != 0) copied = fail(error, error_message(code));
        char buffer[65536];
        uint64_t done = 0;
        while (copied && done < size) {
            unsigned int got = 0;
            code = ext2fs_file_read(file, buffer, sizeof(buffer), &got);
            if (code != 0) copied = fail(error, error_message(code));
            if (!copied || got == 0) break;
            // The size was checked; the blocks must not give more.
            if (got > size - done) got = static_cast<unsigned int>(size - done);
            done += got;
            if (write(out, buffer, got) != static_cast<ssize_t>(got)) {
                copied = fail(error, std::string("cannot write ") + name + ": " + strerror(errno));
            }
        }
        if (file != nullptr) ext2fs_file_close(file);
    }
    if (copied) {
        std::string self = "/proc/self/fd/" + std::to_string(out);
        copied = linkat(AT_FDCWD, self.c_str(), parent, name.c_str(), AT_SYMLINK_FOLLOW) == 0 || errno == EEXIST ||
                 fail(error, std::string("cannot write ") + name + ": " + strerror(errno));
    }
    return copied;
}

errcode_t Ext4Image::lookUp(const std::string& path, ext2_ino_t* ino) {
    *ino = EXT2_ROOT_INO;
    for (size_t begin = 0; begin < path.size();) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        ext2_ino_t next = 0;
        errcode_t code = ext2fs_lookup(mFs, *ino, path.c_str() + begin, static_cast<int>(end - begin),
                                       nullptr, &next);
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
            std::string name(entry->name, ext2fs_dirent_name_len(entry));
            if (name != "." && name != "..") static_cast<std::vector<std::string>*>(data)->push_back(name);
            return 0;
        };
        code = ext2fs_dir_iterate2(mFs, ino, 0, nullptr, add, names);
    }
    return code == 0 || code == EXT2_ET_NO_DIRECTORY || fail(error, path + ": " + error_message(code));
}

bool Ext4Image::takeOut(const std::string& path, const std::string& folder, std::string* error) {
    ext2_ino_t ino;
    errcode_t code = lookUp(path, &ino);
    if (code == EXT2_ET_FILE_NOT_FOUND) return true;
    if (code != 0) return fail(error, path + ": " + error_message(code));
    struct ext2_inode inode;
    code = ext2fs_read_inode(mFs, ino, &inode);
    if (code != 0) return fail(error, path + ": " + error_message(code));

    // Down to the parent through descriptors, no link followed: the entry lands in folder
    // whatever was taken out before it.
    android::base::unique_fd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string name;
    for (size_t begin = 0; parent >= 0;) {
        size_t end = std::min(path.find('/', begin), path.size());
        name = path.substr(begin, end - begin);
        if (!isPlainName(name)) return fail(error, path + ": not a path inside the image");
        if (end == path.size()) break;
        parent.reset(openDirectory(parent, name.c_str()));
        begin = end + 1;
    }
    if (parent < 0) return fail(error, path + ": its directory was not taken out: " + strerror(errno));

    std::string why;
    bool done;
    if (LINUX_S_ISREG(inode.i_mode)) {
        done = copyFile(ino, EXT2_I_SIZE(&inode), parent, name, &why);
    } else if (LINUX_S_ISLNK(inode.i_mode)) {
        std::string target;
        done = readLink(ino, &inode, &target, &why) &&
               (symlinkat(target.c_str(), parent, name.c_str()) == 0 || errno == EEXIST ||
                fail(&why, "cannot make it: " + std::string(strerror(errno))));
    } else {
        int made = LINUX_S_ISDIR(inode.i_mode) ? mkdirat(parent, name.c_str(), 0700)
                                               : mkfifoat(parent, name.c_str(), 0600);
        done = made == 0 || errno == EEXIST || fail(&why, "cannot make it: " + std::string(strerror(errno)));
    }
    return done || fail(error, path + ": " + why);
}

}  // namespace fenkconfig
