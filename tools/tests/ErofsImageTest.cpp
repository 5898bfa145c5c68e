// The EROFS reader against fsck.erofs: a tree made here is written by mkfs.erofs in each form it
// offers, and every entry and byte the reader finds must be what fsck.erofs --extract gives.
// Then what the reader does with a lookup, a listing and a read, and with damaged images.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <android-base/file.h>
#include <android-base/unique_fd.h>

#include <gtest/gtest.h>

#include "device/images/ErofsImage.h"
#include "device/images/ImageBytes.h"

namespace {

namespace fs = std::filesystem;
using fenkconfig::ErofsImage;
using fenkconfig::ImageBytes;
using fenkconfig::ImageEntry;

// A folder of its own for each test, removed after it.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "fenkerofs.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        mPath = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Text that compresses, bytes that do not, and the two in turns.
std::string text(size_t size, unsigned seed) {
    std::string out;
    for (unsigned line = seed; out.size() < size; ++line) out += "line " + std::to_string(line) + " of the file\n";
    return out.substr(0, size);
}
std::string noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}
std::string mixed(size_t size, unsigned seed) {
    std::string out;
    for (unsigned part = 0; out.size() < size; ++part) {
        out += part % 2 == 0 ? text(7000 + part * 1300, seed + part) : noise(5000 + part * 900, seed + part);
    }
    return out.substr(0, size);
}

// A file of size bytes, holes but for data at each of the offsets.
void sparseFile(const std::string& path, uint64_t size, const std::vector<uint64_t>& at) {
    android::base::unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) abort();
    for (uint64_t offset : at) {
        std::string data = text(std::min<uint64_t>(20000, size - offset), static_cast<unsigned>(offset));
        if (pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(data.size())) abort();
    }
}

// Every kind of entry mkfs.erofs takes, files of the sizes around block and cluster edges,
// names that sort before ".", odd names, a directory of many blocks, xattrs inline and shared.
void makeFilesTree(const std::string& root) {
    for (const char* dir : {"sizes", "holes", "names", "long", "links", "special", "xattrs", "many", "empty"}) {
        fs::create_directories(root + "/" + dir);
    }
    for (size_t size : {0, 1, 4095, 4096, 4097, 8192, 12000, 70001, 300000}) {
        std::string n = std::to_string(size);
        writeFile(root + "/sizes/text" + n, text(size, static_cast<unsigned>(size)));
        writeFile(root + "/sizes/noise" + n, noise(size, static_cast<unsigned>(size)));
        writeFile(root + "/sizes/mixed" + n, mixed(size, static_cast<unsigned>(size)));
    }
    sparseFile(root + "/holes/middle", 1 << 20, {0, 600000});
    sparseFile(root + "/holes/ends", 3 << 19, {(3 << 19) - 5000});
    sparseFile(root + "/holes/all", 200000, {});
    std::string deep = root + "/deep";
    for (int i = 0; i < 40; ++i) deep += "/d" + std::to_string(i);
    fs::create_directories(deep);
    writeFile(deep + "/bottom", "at the bottom\n");
    for (std::string name : {std::string("with space"), std::string("new\nline"), std::string(254, 'n'),
                             std::string("\xff\xfe not utf-8"), std::string("-dash"), std::string("!bang"),
                             std::string("\x01\x1b[2J"), std::string("\xc3\xbc\xc3\xb1\xc3\xaf")}) {
        writeFile(root + "/names/" + name, name);
    }
    // Four blocks of names.
    for (int i = 0; i < 400; ++i) {
        writeFile(root + "/many/entry-" + std::to_string(i * 7919 % 400) + std::string(i % 40, 'x'), std::to_string(i));
    }
    // mkfs.erofs 1.5 takes names of 254 bytes at most; lengthenLastName makes this one 255.
    writeFile(root + "/long/" + std::string(254, 'z'), "255");
    writeFile(root + "/links/target", "the target\n");
    fs::create_symlink("target", root + "/links/relative");
    fs::create_symlink("/etc/passwd", root + "/links/absolute");
    fs::create_symlink("nowhere/at/all", root + "/links/dangling");
    fs::create_symlink(std::string(3000, 'l'), root + "/links/long");
    fs::create_symlink("../sizes", root + "/links/to-directory");
    fs::create_hard_link(root + "/links/target", root + "/links/hard");
    fs::create_hard_link(root + "/links/target", root + "/sizes/hard");
    if (mkfifo((root + "/special/fifo").c_str(), 0644) != 0) abort();
    android::base::unique_fd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string socketPath = root + "/special/socket";
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) abort();
    // Only root makes device nodes; without them the other kinds are still compared.
    mknod((root + "/special/char").c_str(), S_IFCHR | 0600, makedev(1, 3));
    mknod((root + "/special/block").c_str(), S_IFBLK | 0600, makedev(7, 0));
    // Inline xattrs shift what follows the inode; one shared by many files stands apart.
    for (int i = 0; i < 6; ++i) {
        std::string path = root + "/xattrs/file" + std::to_string(i);
        writeFile(path, text(100 + i * 1000, i));
        setxattr(path.c_str(), "user.shared", "the same value", 14, 0);
        std::string own(static_cast<size_t>(i) * 150, 'v');
        setxattr(path.c_str(), ("user.own" + std::to_string(i)).c_str(), own.data(), own.size(), 0);
    }
    setxattr((root + "/xattrs").c_str(), "user.directory", "x", 1, 0);
}

// Files too large to compare many times over, most of them holes.
void makeLargeTree(const std::string& root) {
    fs::create_directories(root);
    sparseFile(root + "/sparse", uint64_t{48} << 20, {0, 33 << 20, (uint64_t{48} << 20) - 20000});
    writeFile(root + "/mixed", mixed(6 << 20, 3));
}

bool run(const std::string& command) { return system(command.c_str()) == 0; }

std::shared_ptr<const ImageBytes> bytesOf(const std::string& path) {
    std::string error;
    auto bytes = fenkconfig::fileBytes(android::base::unique_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)), &error);
    if (bytes == nullptr) abort();
    return bytes;
}

ImageEntry::Type typeOf(const fs::path& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return ImageEntry::Type::kNone;
    if (S_ISDIR(st.st_mode)) return ImageEntry::Type::kDirectory;
    if (S_ISREG(st.st_mode)) return ImageEntry::Type::kFile;
    if (S_ISLNK(st.st_mode)) return ImageEntry::Type::kLink;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return ImageEntry::Type::kDevice;
    if (S_ISFIFO(st.st_mode)) return ImageEntry::Type::kFifo;
    return ImageEntry::Type::kSocket;
}

// Compares the file at path, read whole in pieces of a size of its own and at windows across
// its extents, with the extracted one.
void compareFile(ErofsImage& image, const ImageEntry& entry, const fs::path& extracted) {
    std::ifstream in(extracted, std::ios::binary);
    std::string error;
    std::mt19937_64 random(entry.id);
    const size_t piece = 1 + random() % (1 << 20);
    std::string got;
    std::string expected;
    for (uint64_t offset = 0; offset < entry.size; offset += piece) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(piece, entry.size - offset));
        got.resize(n);
        expected.resize(n);
        ASSERT_TRUE(image.read(entry, offset, n, got.data(), &error)) << error;
        in.read(expected.data(), static_cast<std::streamsize>(n));
        ASSERT_TRUE(got == expected) << extracted << ": bytes " << offset << " to " << offset + n << " differ";
    }
    for (int i = 0; i < 8 && entry.size > 0; ++i) {
        uint64_t offset = random() % entry.size;
        size_t n = static_cast<size_t>(std::min<uint64_t>(random() % 70000, entry.size - offset));
        got.resize(n);
        expected.resize(n);
        ASSERT_TRUE(image.read(entry, offset, n, got.data(), &error)) << error;
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(expected.data(), static_cast<std::streamsize>(n));
        ASSERT_TRUE(got == expected) << extracted << ": bytes " << offset << " to " << offset + n << " differ";
    }
}

// Compares the directory at path with the extracted one, entry by entry, then each below it.
void compareDirectory(ErofsImage& image, const std::string& path, const fs::path& extracted, size_t* entries) {
    std::string error;
    ImageEntry dir;
    ASSERT_TRUE(image.lookUp(path, &dir, &error)) << error;
    std::vector<std::string> names;
    ASSERT_TRUE(image.list(dir, 100000, &names, &error)) << error;
    std::set<std::string> expected;
    for (const auto& e : fs::directory_iterator(extracted)) expected.insert(e.path().filename().string());
    ASSERT_EQ(expected, std::set<std::string>(names.begin(), names.end())) << path;
    ASSERT_TRUE(std::is_sorted(names.begin(), names.end())) << path;
    for (const std::string& name : names) {
        std::string inside = path.empty() ? name : path + "/" + name;
        ImageEntry entry;
        ASSERT_TRUE(image.lookUp(inside, &entry, &error)) << error;
        ASSERT_EQ(typeOf(extracted / name), entry.type) << inside;
        ++*entries;
        if (entry.type == ImageEntry::Type::kDirectory) {
            compareDirectory(image, inside, extracted / name, entries);
        } else if (entry.type == ImageEntry::Type::kFile) {
            ASSERT_EQ(fs::file_size(extracted / name), entry.size) << inside;
            compareFile(image, entry, extracted / name);
        } else if (entry.type == ImageEntry::Type::kLink) {
            std::string target(entry.size, '?');
            ASSERT_TRUE(image.read(entry, 0, target.size(), target.data(), &error)) << error;
            EXPECT_EQ(fs::read_symlink(extracted / name).string(), target) << inside;
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
}

struct Form {
    const char* name;
    const char* options;  // to mkfs.erofs
    bool large;  // the large tree, else the tree of every kind of entry
};

// Each form mkfs.erofs 1.5 writes: both inode sizes, inline data or not, xattrs, chunk maps,
// both compressors (one decoder), full and compact indexes, big pclusters and tail packing.
const Form kForms[] = {
        {"Plain", "", false},
        {"ExtendedInodesNoInlineData", "-Eforce-inode-extended -Enoinline_data", false},
        {"CompactInodesNoXattrs", "-Eforce-inode-compact -x-1", false},
        {"BlockMapChunks", "--chunksize=4096 -Eforce-inode-blockmap", false},
        {"IndexedChunks", "--chunksize=16384 -Eforce-chunk-indexes -Eforce-inode-extended", false},
        {"Lz4", "-zlz4", false},
        {"Lz4hcTailPacking", "-zlz4hc -Eztailpacking", false},
        {"FullIndexes", "-zlz4 -Elegacy-compress", false},
        {"FullIndexesBigPclusters", "-zlz4 -Elegacy-compress -C65536 -Eztailpacking", false},
        {"BigPclusters", "-zlz4 -C16384 -Eforce-inode-extended", false},
        {"LargestPclusters", "-zlz4 -C1048576 -Eztailpacking -Eforce-inode-compact", false},
        {"LargeLz4", "-zlz4", true},
        {"LargeBigPclusters", "-zlz4 -C1048576 -Eztailpacking", true},
};

uint64_t little(const std::string& bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Makes the 254-byte name that ends the inline directory long/ one of 255 bytes, the most a
// name can have, in the zeros that follow the directory's bytes in its inode's block.
void lengthenLastName(const std::string& image) {
    std::string bytes;
    ASSERT_TRUE(android::base::ReadFileToString(image, &bytes));
    std::string error;
    auto reader = ErofsImage::open(bytesOf(image), &error);
    ASSERT_NE(nullptr, reader) << error;
    ImageEntry dir;
    ASSERT_TRUE(reader->lookUp("long", &dir, &error)) << error;
    uint64_t at = little(bytes, 1024 + 0x28, 4) * 4096 + dir.id * 32;
    uint64_t format = little(bytes, at, 2);
    ASSERT_EQ(2u, format >> 1) << "long/ is not inline";
    size_t sizeBytes = (format & 1) != 0 ? 8 : 4;
    uint64_t xattrs = little(bytes, at + 2, 2);
    uint64_t end = at + ((format & 1) != 0 ? 64 : 32) + (xattrs == 0 ? 0 : 12 + 4 * (xattrs - 1)) + dir.size;
    ASSERT_TRUE(end % 4096 != 0 && bytes[end] == 0 && bytes[end - 1] == 'z');
    bytes[end] = 'z';
    for (size_t i = 0; i < sizeBytes; ++i) bytes[at + 8 + i] = static_cast<char>((dir.size + 1) >> (8 * i));
    ASSERT_TRUE(android::base::WriteStringToFile(bytes, image));
}

class ErofsAgainstFsck : public ::testing::TestWithParam<Form> {};

TEST_P(ErofsAgainstFsck, EveryEntryAndByteIsWhatFsckExtracts) {
    const Form& form = GetParam();
    Folder folder;
    std::string tree = folder.path() + "/tree";
    if (form.large) {
        makeLargeTree(tree);
    } else {
        makeFilesTree(tree);
    }
    if (HasFatalFailure()) return;
    std::string image = folder.path() + "/image.erofs";
    std::string out = folder.path() + "/out";
    ASSERT_TRUE(run("mkfs.erofs --quiet " + std::string(form.options) + " " + image + " " + tree + " >/dev/null"));
    if (!form.large) lengthenLastName(image);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run("fsck.erofs --extract=" + out + " " + image + " >/dev/null"));
    std::string error;
    auto reader = ErofsImage::open(bytesOf(image), &error);
    ASSERT_NE(nullptr, reader) << error;
    size_t entries = 0;
    compareDirectory(*reader, "", out, &entries);
    EXPECT_GT(entries, form.large ? 1u : 500u);
    if (!form.large) {
        // Hard links are one inode.
        ImageEntry a, b;
        ASSERT_TRUE(reader->lookUp("links/hard", &a, &error) && reader->lookUp("sizes/hard", &b, &error)) << error;
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(ImageEntry::Type::kFile, a.type);
        EXPECT_TRUE(reader->lookUp("long/" + std::string(255, 'z'), &a, &error)) << error;
        EXPECT_EQ(ImageEntry::Type::kFile, a.type);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ErofsAgainstFsck, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
