// Sparse images are expanded with simg2img, EROFS images taken out with
// fsck.erofs, both run without a shell on the user's own file names; ext4
// images are read in place with libext2fs.

#include "device/Images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "device/Ext4Image.h"
#include "device/ExternalTool.h"
#include "device/PrivateFolder.h"

namespace fenkconfig {

namespace {

bool gReadFailed = false;

enum class Kind { kUnknown, kSparse, kExt4, kErofs };

constexpr uint32_t kSparseMagic = 0xed26ff3a;  // at 0
constexpr uint32_t kErofsMagic = 0xe0f5e1e2;   // at 1024
constexpr uint16_t kExt4Magic = 0xef53;        // at 1024 + 56
constexpr size_t kHeaderSize = 1024 + 64;

uint32_t littleEndian(const unsigned char* p, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = value << 8 | p[i];
    return value;
}

Kind kindOf(const std::string& file, std::string* error) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot read: ") + strerror(errno);
        return Kind::kUnknown;
    }
    unsigned char header[kHeaderSize] = {};
    ssize_t got = pread(fd, header, sizeof(header), 0);
    close(fd);
    if (got >= 4 && littleEndian(header, 4) == kSparseMagic) return Kind::kSparse;
    if (got == static_cast<ssize_t>(kHeaderSize)) {
        if (littleEndian(header + 1024, 4) == kErofsMagic) return Kind::kErofs;
        if (littleEndian(header + 1024 + 56, 2) == kExt4Magic) return Kind::kExt4;
    }
    *error = "not an ext4 or EROFS image, raw or sparse";
    return Kind::kUnknown;
}

bool isPartitionName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A name the tools cannot take for an option.
std::string argument(const std::string& file) { return file[0] == '-' ? "./" + file : file; }

bool fail(std::string* error, const std::string& file, const std::string& why) {
    *error = "--image " + file + ": " + why;
    return false;
}

}  // namespace

bool openImage(const std::string& option, android::host::Partition* out, std::string* error) {
    size_t eq = option.find('=');
    std::string name = option.substr(0, eq);
    std::string file = eq == std::string::npos ? "" : option.substr(eq + 1);
    if (!isPartitionName(name) || file.empty()) {
        *error = "--image '" + option + "': expected NAME=FILE, NAME a partition such as vendor";
        return false;
    }
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return fail(error, file, std::string("cannot read: ") + strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(error, file, "not a regular file");

    std::string why;
    Kind kind = kindOf(file, &why);
    if (kind == Kind::kUnknown) return fail(error, file, why);
    std::string folder = newPrivateFolder(name, &why);
    if (folder.empty()) return fail(error, file, why);
    std::string image = file;
    if (kind == Kind::kSparse) {
        image = folder + "/raw.img";
        if (!runTool({"simg2img", argument(file), image}, &why)) {
            return fail(error, file, "cannot expand the sparse image: " + why);
        }
        kind = kindOf(image, &why);
        if (kind != Kind::kExt4 && kind != Kind::kErofs) {
            return fail(error, file, "a sparse image of something else than ext4 or EROFS");
        }
    }

    out->name = name;
    out->folder = folder + "/files";
    out->label = file;
    out->takeOut = nullptr;
    if (kind == Kind::kErofs) {
        if (!runTool({"fsck.erofs", "--extract=" + out->folder, "--no-preserve", argument(image)}, &why)) {
            return fail(error, file, "cannot read the EROFS image: " + why);
        }
        return true;
    }
    std::shared_ptr<Ext4Image> ext4 = Ext4Image::open(image, &why);
    if (ext4 == nullptr) return fail(error, file, "cannot read the ext4 image: " + why);
    if (mkdir(out->folder.c_str(), 0700) != 0) return fail(error, file, strerror(errno));
    out->takeOut = [ext4, files = out->folder, file](const std::string& path, std::string* problem) {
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

bool imageReadFailed() { return gReadFailed; }

}  // namespace fenkconfig
