// ext4 images, raw or sparse, are read in place with libext2fs; an EROFS image is taken out
// whole by fsck.erofs inside a sandbox, after dump.erofs has said how much that writes. Each
// image file is opened once per run, in the process that starts the children, and shared by
// every partition and child that names it.

#include "device/Images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include <android-base/unique_fd.h>

#include "device/ExternalTool.h"
#include "device/PrivateFolder.h"
#include "device/images/Ext4Image.h"
#include "device/images/ImageBytes.h"
#include "device/images/ImageFields.h"
#include "device/images/SparseBytes.h"
#include "OptionNames.h"

namespace fenkconfig {

namespace {

bool gReadFailed = false;

enum class Kind { kUnknown, kExt4, kErofs };

constexpr uint32_t kErofsMagic = 0xe0f5e1e2;  // at 1024
constexpr uint16_t kExt4Magic = 0xef53;       // at 1024 + 56
constexpr size_t kHeaderSize = 1024 + 64;

// An image as this run opened it.
struct Opened {
    Kind kind = Kind::kUnknown;
    std::string folder;  // what has been taken out, shared by every child
    std::shared_ptr<Ext4Image> ext4;
};

std::map<std::pair<dev_t, ino_t>, Opened> gOpened;

Kind kindOf(const ImageBytes& bytes) {
    unsigned char header[kHeaderSize] = {};
    if (!bytes.read(0, header, sizeof(header))) return Kind::kUnknown;
    if (littleEndian(header + 1024, 4) == kErofsMagic) return Kind::kErofs;
    if (littleEndian(header + 1024 + 56, 2) == kExt4Magic) return Kind::kExt4;
    return Kind::kUnknown;
}

bool fail(std::string* error, const std::string& file, const std::string& why) {
    *error = std::string(kImageFlag) + " " + file + ": " + why;
    return false;
}

bool writeAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Writes the expanded image to path for a tool that reads only raw images: zeros as holes, the
// rest counted against the run's folder limit before it is written.
bool expand(const SparseBytes& bytes, const std::string& path, std::string* error) {
    uint64_t written = 0;
    for (const SparseBytes::Chunk& chunk : bytes.chunks()) {
        if (chunk.kind != SparseBytes::Chunk::kZero) written += chunk.length;
    }
    if (!chargePrivateFolder(written, error)) return false;
    android::base::unique_fd out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out < 0) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    bool done = ftruncate(out, static_cast<off_t>(bytes.size())) == 0;
    char buffer[65536];
    for (const SparseBytes::Chunk& chunk : bytes.chunks()) {
        if (chunk.kind == SparseBytes::Chunk::kZero) continue;
        for (uint64_t at = 0; done && at < chunk.length; at += sizeof(buffer)) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof(buffer), chunk.length - at));
            done = bytes.read(chunk.start + at, buffer, n) && lseek(out, static_cast<off_t>(chunk.start + at), SEEK_SET) >= 0 &&
                   writeAll(out, buffer, n);
        }
    }
    if (!done) *error = "cannot expand it into " + path;
    return done;
}

// Returns what fsck.erofs would write taking the image out: dump.erofs adds up the size of every
// file it finds, each name of a hard link counted, as the extraction writes each.
bool erofsFileBytes(const std::string& image, uint64_t* total, std::string* error) {
    std::string output;
    if (!runConfined({"dump.erofs", "-S", "/image"}, image, "", 0, error, &output)) return false;
    const char* label = "Filesystem total original file size:";
    size_t at = output.find(label);
    if (at == std::string::npos) {
        *error = "dump.erofs says nothing of its files";
        return false;
    }
    const char* digits = output.c_str() + at + strlen(label);
    char* end;
    errno = 0;
    unsigned long long value = strtoull(digits, &end, 10);
    if (end == digits || errno != 0) {
        *error = "dump.erofs says nothing of its files";
        return false;
    }
    *total = value;
    return true;
}

// Takes the EROFS image at path out into folder/files; false with *error when it cannot, or
// when it yields nothing.
bool takeOutErofs(const std::string& path, const std::string& folder, std::string* error) {
    uint64_t total;
    if (!erofsFileBytes(path, &total, error)) {
        *error = "cannot read the EROFS image: " + *error;
        return false;
    }
    if (!chargePrivateFolder(total, error)) {
        *error = "its files come to " + std::to_string(total) + " bytes; " + *error;
        return false;
    }
    // No file can be larger than what was counted for all of them.
    if (!runConfined({"fsck.erofs", "--extract=/out/files", "--no-preserve", "/image"}, path, folder,
                     total + 1, error)) {
        *error = "cannot read the EROFS image: " + *error;
        return false;
    }
    struct stat st;
    std::string files = folder + "/files";
    if (lstat(files.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "fsck.erofs took nothing out of it: a damaged image";
        return false;
    }
    return true;
}

// Opens the image in fd for the whole run; false with *error saying why it cannot be read.
bool openOnce(android::base::unique_fd fd, const std::string& file, const std::string& name, Opened* out, std::string* error) {
    std::shared_ptr<const ImageBytes> bytes = fileBytes(std::move(fd), error);
    if (bytes == nullptr) return false;
    std::shared_ptr<const SparseBytes> sparse;
    if (SparseBytes::isSparse(*bytes)) {
        sparse = SparseBytes::open(bytes, error);
        if (sparse == nullptr) return false;
        bytes = sparse;
    }
    out->kind = kindOf(*bytes);
    if (out->kind == Kind::kUnknown) {
        *error = sparse != nullptr ? "a sparse image of something else than ext4 or EROFS"
                                   : "not an ext4 or EROFS image, raw or sparse";
        return false;
    }
    std::string folder = newPrivateFolder(name, error);
    if (folder.empty()) return false;
    if (out->kind == Kind::kErofs) {
        std::string raw = file;
        if (sparse != nullptr) {
            raw = folder + "/raw.img";
            if (!expand(*sparse, raw, error)) return false;
        }
        if (!takeOutErofs(raw, folder, error)) return false;
        out->folder = folder + "/files";
        return true;
    }
    std::string why;
    out->ext4 = Ext4Image::open(bytes, &why);
    if (out->ext4 == nullptr) {
        *error = "cannot read the ext4 image: " + why;
        return false;
    }
    out->folder = folder + "/files";
    if (mkdir(out->folder.c_str(), 0700) != 0) {
        *error = "cannot make " + out->folder + ": " + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool openImage(const std::string& option, android::host::Partition* out, std::string* error) {
    size_t eq = option.find('=');
    std::string name = option.substr(0, eq);
    std::string file = eq == std::string::npos ? "" : option.substr(eq + 1);
    if (!isPlainName(name) || file.empty()) {
        *error = std::string(kImageFlag) + " '" + option + "': expected NAME=FILE, NAME a partition such as vendor";
        return false;
    }
    android::base::unique_fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd < 0) return fail(error, file, std::string("cannot read: ") + strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(error, file, "not a regular file");
    auto key = std::make_pair(st.st_dev, st.st_ino);
    auto known = gOpened.find(key);
    if (known == gOpened.end()) {
        Opened opened;
        std::string why;
        if (!openOnce(std::move(fd), file, name, &opened, &why)) return fail(error, file, why);
        known = gOpened.emplace(key, std::move(opened)).first;
    }
    const Opened& opened = known->second;
    out->name = name;
    out->folder = opened.folder;
    out->label = file;
    out->takeOut = nullptr;
    out->list = nullptr;
    if (opened.kind == Kind::kErofs) return true;
    std::shared_ptr<Ext4Image> ext4 = opened.ext4;
    out->takeOut = [ext4, files = opened.folder, file](const std::string& path, std::string* problem) {
        if (ext4->takeOut(path, files, problem)) return true;
        *problem = file + ": cannot take out /" + *problem;
        gReadFailed = true;
        return false;
    };
    out->list = [ext4, file](const std::string& path, std::vector<std::string>* names,
                             std::string* problem) {
        if (ext4->list(path, names, problem)) return true;
        *problem = file + ": cannot list /" + *problem;
        gReadFailed = true;
        return false;
    };
    return true;
}

bool openImages(const std::vector<std::string>& options, std::string* error) {
    for (const std::string& option : options) {
        android::host::Partition partition;
        if (!openImage(option, &partition, error)) return false;
    }
    return true;
}

bool imageReadFailed() { return gReadFailed; }

}  // namespace fenkconfig
