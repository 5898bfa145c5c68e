// libext2fs reads the image through an I/O manager of our own over ImageBytes, so that a
// sparse image is read through its chunk map and nothing is expanded.

#include "device/images/Ext4Image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <et/com_err.h>
#include <ext2fs/ext2_err.h>

#include "device/images/ImageFields.h"
#include "device/images/ReadError.h"

namespace fenkconfig {

namespace {

// The image that the next channel opens: libext2fs passes only a name to the manager.
thread_local const ImageBytes* gOpening = nullptr;

// The bytes are borrowed: the channel keeps a bare pointer and never frees it. openChannel casts
// their const away to store it, and the cast here puts it back.
const ImageBytes* bytesOf(io_channel channel) { return static_cast<const ImageBytes*>(channel->private_data); }

// libext2fs gives count in blocks when positive and in bytes when negative: with 1024-byte blocks,
// 4 asks for 4096 bytes and -100 for 100 bytes from the block's start.
errcode_t readBlocks(io_channel channel, unsigned long long block, int count, void* data) {
    // Widened before it is negated, since the lowest int has no positive counterpart in an int.
    uint64_t size = count < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(count))
                              : static_cast<uint64_t>(count) * static_cast<uint64_t>(channel->block_size);
    uint64_t blockSize = static_cast<uint64_t>(channel->block_size);
    // A block number from a damaged image could wrap the product round to a valid offset, so it is
    // refused before multiplying.
    if (block > UINT64_MAX / blockSize) return EXT2_ET_SHORT_READ;
    // ImageBytes gives no reason for a failure, so each one is reported as a short read.
    return bytesOf(channel)->read(block * blockSize, data, size) ? 0 : EXT2_ET_SHORT_READ;
}

errcode_t readBlocks32(io_channel channel, unsigned long block, int count, void* data) {
    return readBlocks(channel, block, count, data);
}

errcode_t refuseWrite(io_channel, unsigned long, int, const void*) { return EXT2_ET_RO_FILSYS; }
errcode_t refuseWrite64(io_channel, unsigned long long, int, const void*) { return EXT2_ET_RO_FILSYS; }
errcode_t nothing(io_channel) { return 0; }
// readBlocks divides by the block size, so zero must never be stored; a negative size would turn
// huge when widened to unsigned.
errcode_t setBlockSize(io_channel channel, int size) {
    if (size <= 0) return EXT2_ET_INVALID_ARGUMENT;
    channel->block_size = size;
    return 0;
}
errcode_t noOption(io_channel, const char*, const char*) { return EXT2_ET_INVALID_ARGUMENT; }

// Drops one reference; the last one frees the name first, because the pointer to it lies in the
// channel.
errcode_t closeChannel(io_channel channel) {
    if (--channel->refcount > 0) return 0;
    ext2fs_free_mem(&channel->name);
    ext2fs_free_mem(&channel);
    return 0;
}

// Declared ahead because makeManager stores its address, while its body needs the finished
// gManager.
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
    // No image is waiting unless Ext4Image::open is running on this thread, and a channel for
    // writing is refused at once rather than at its first write.
    if (gOpening == nullptr || (flags & IO_FLAG_RW) != 0) return EXT2_ET_OP_NOT_SUPPORTED;
    io_channel channel;
    // Zeroed, so that the channel fields not set below are null or 0.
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
    // A valid size to start from, until libext2fs calls setBlockSize.
    channel->block_size = 1024;
    channel->refcount = 1;
    channel->private_data = const_cast<ImageBytes*>(gOpening);
    *out = channel;
    return 0;
}

// What list hands to its callback through libext2fs's void pointer; names belongs to the caller of
// list.
struct Listing {
    std::vector<std::string>* names;
    size_t most;
    bool tooMany = false;
};

}  // namespace

void Ext4Image::prepare() {
    // error_message names libext2fs's codes only once their table is added; adding it again is a no-op.
    initialize_ext2_error_table();
    error_message(EXT2_ET_BASE);
}

std::unique_ptr<Ext4Image> Ext4Image::open(std::shared_ptr<const ImageBytes> bytes, std::string* error) {
    prepare();
    ext2_filsys fs = nullptr;
    // Set only while ext2fs_open2 runs, which calls openChannel on this same thread; being
    // thread_local, it keeps opens on other threads apart.
    gOpening = bytes.get();
    // Read-only: features that only matter to writers do not stop the open.
    errcode_t code = ext2fs_open2("image", nullptr, EXT2_FLAG_64BITS, 0, 0, &gManager, &fs);
    gOpening = nullptr;
    if (code != 0) {
        *error = error_message(code);
        return nullptr;
    }
    // From here the image owns fs, so the early returns below close it through the destructor. It
    // also holds the bytes, which the channel only points to.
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

// Runs before the members are destroyed, so mBytes still lives while libext2fs closes its channel.
Ext4Image::~Ext4Image() { ext2fs_close_free(&mFs); }

// Walks one name at a time from the root inode: "a/b" looks up "a" in the root, then "b" in the
// inode that gave. The empty path skips the loop and describes the root itself.
bool Ext4Image::lookUp(const std::string& path, ImageEntry* entry, std::string* error) {
    *entry = ImageEntry();
    ext2_ino_t ino = EXT2_ROOT_INO;
    for (size_t begin = 0; !path.empty();) {
        // find returns npos for the last name, which min turns into the path's length.
        size_t end = std::min(path.find('/', begin), path.size());
        std::string name = path.substr(begin, end - begin);
        // Empty names fail here too, so "/a", "a//b" and "a/" are errors, not other spellings of a
        // path.
        if (!isPlainName(name)) return fail(error, "not a path inside the image");
        ext2_ino_t next = 0;
        errcode_t code = ext2fs_lookup(mFs, ino, name.data(), static_cast<int>(name.size()), nullptr, &next);
        // A name on the way that is not a directory holds nothing.
        if (code == EXT2_ET_FILE_NOT_FOUND || code == EXT2_ET_NO_DIRECTORY) return true;
        if (code != 0) return fail(error, error_message(code));
        ino = next;
        if (end == path.size()) break;
        begin = end + 1;
    }
    struct ext2_inode inode;
    errcode_t code = ext2fs_read_inode(mFs, ino, &inode);
    if (code != 0) return fail(error, error_message(code));
    // Filled apart from *entry, so that a failure leaves the caller with kNone.
    ImageEntry found;
    found.type = entryTypeOfMode(inode.i_mode);
    if (found.type == ImageEntry::Type::kNone) return fail(error, "an entry of no known type");
    found.size = EXT2_I_SIZE(&inode);
    found.id = ino;
    *entry = found;
    return true;
}

bool Ext4Image::list(const ImageEntry& dir, size_t maxNames, std::vector<std::string>* names, std::string* error) {
    names->clear();
    Listing listing{names, maxNames};
    auto add = [](ext2_ino_t, int, struct ext2_dir_entry* entry, int, int, char*, void* data) {
        Listing* listing = static_cast<Listing*>(data);
        // The name in a directory entry has no NUL at its end, and its length field can share its
        // bits with a file type, hence the accessor.
        std::string name(entry->name, ext2fs_dirent_name_len(entry));
        if (name == "." || name == "..") return 0;
        // Checked before adding: with maxNames 2, the third name stops the walk and *names keeps
        // the first two.
        if (listing->names->size() == listing->most) {
            listing->tooMany = true;
            return DIRENT_ABORT;
        }
        listing->names->push_back(std::move(name));
        return 0;
    };
    errcode_t code = ext2fs_dir_iterate2(mFs, static_cast<ext2_ino_t>(dir.id), 0, nullptr, add, &listing);
    // Asked before code, because a walk stopped by DIRENT_ABORT is no error to libext2fs.
    if (listing.tooMany) return fail(error, "a directory of more than " + std::to_string(maxNames) + " names");
    return code == 0 || fail(error, error_message(code));
}

bool Ext4Image::read(const ImageEntry& entry, uint64_t offset, size_t count, void* out, std::string* error) {
    // Subtracting avoids a sum that could wrap: for size 10 and offset 8, a count of 3 exceeds the
    // 2 bytes left.
    if (offset > entry.size || count > entry.size - offset) return fail(error, "a read beyond the entry's end");
    ext2_ino_t ino = static_cast<ext2_ino_t>(entry.id);
    struct ext2_inode inode;
    errcode_t code = ext2fs_read_inode(mFs, ino, &inode);
    if (code != 0) return fail(error, error_message(code));
    // The bounds above were checked against the caller's entry, so they hold only if the inode
    // still gives that size.
    if (EXT2_I_SIZE(&inode) != entry.size) return fail(error, "an entry that changed its size");
    // A short link has no data blocks to read through a file handle; a longer one is read like a
    // file below.
    if (LINUX_S_ISLNK(inode.i_mode) && ext2fs_is_fast_symlink(&inode)) {
        // The target is kept in the inode's block map.
        if (offset + count > sizeof(inode.i_block)) return fail(error, "a link target longer than its inode");
        memcpy(out, reinterpret_cast<const char*>(inode.i_block) + offset, count);
        return true;
    }
    ext2_file_t file = nullptr;
    code = ext2fs_file_open(mFs, ino, 0, &file);
    if (code != 0) return fail(error, error_message(code));
    code = ext2fs_file_llseek(file, offset, EXT2_SEEK_SET, nullptr);
    char* to = static_cast<char*>(out);
    size_t done = 0;
    while (code == 0 && done < count) {
        unsigned int got = 0;
        // At most 1 MiB a call, which keeps a size_t count within unsigned int: 2.5 MiB takes
        // calls of 1, 1 and 0.5 MiB.
        unsigned int want = static_cast<unsigned int>(std::min<size_t>(count - done, 1u << 20));
        code = ext2fs_file_read(file, to + done, want, &got);
        // Without this, a read that succeeds with no bytes would repeat forever.
        if (code == 0 && got == 0) code = EXT2_ET_SHORT_READ;
        done += got;
    }
    // Reached after a failed seek or read as well, so the handle is closed before code is
    // reported.
    ext2fs_file_close(file);
    return code == 0 || fail(error, error_message(code));
}

}  // namespace fenkconfig
