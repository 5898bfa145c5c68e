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
#include <ostream>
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
#include "ImageTestFiles.h"

namespace {

namespace fs = std::filesystem;
using imagetest::little;
using imagetest::put;
using imagetest::text;
using imagetest::writeFile;
using fenkconfig::ErofsImage;
using fenkconfig::ImageBytes;
using fenkconfig::ImageEntry;

// Bytes that do not compress, and those and text in turns.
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
    writeFile(root + "/sizes/mixed-long", mixed(700000, 5));
    imagetest::sparseFile(root + "/holes/middle", 1 << 20, {0, 600000}, 20000);
    imagetest::sparseFile(root + "/holes/ends", 3 << 19, {(3 << 19) - 5000}, 20000);
    imagetest::sparseFile(root + "/holes/all", 200000, {}, 20000);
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
    imagetest::sparseFile(root + "/sparse", uint64_t{48} << 20, {0, 33 << 20, (uint64_t{48} << 20) - 20000}, 20000);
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
    // Files of 12000 bytes a byte at a time: some read starts a byte before each extent.
    const size_t piece = entry.size == 12000 ? 1 : 1 + random() % (1 << 20);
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

void PrintTo(const Form& form, std::ostream* out) { *out << form.name << " (" << form.options << ")"; }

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
    imagetest::Folder folder("fenkerofs");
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

// A small image made in a test's own folder: a few files, one that compresses well, one that
// does not and fills two blocks exactly, a directory, a link, a FIFO, a directory to patch.
class SmallImage {
public:
    explicit SmallImage(const std::string& options) {
        std::string tree = mFolder.path() + "/tree";
        fs::create_directories(tree + "/etc");
        fs::create_directories(tree + "/a");
        writeFile(tree + "/etc/a.ini", "[a]\nkey = value\n");
        writeFile(tree + "/etc/big.txt", text(40000, 1));
        writeFile(tree + "/etc/noise", noise(8192, 2));
        writeFile(tree + "/etc/one", text(8000, 1));
        writeFile(tree + "/etc/two", text(8000, 2));
        fs::create_symlink("a.ini", tree + "/etc/link");
        if (mkfifo((tree + "/etc/fifo").c_str(), 0644) != 0) abort();
        mPath = mFolder.path() + "/small.erofs";
        if (!run("mkfs.erofs --quiet " + options + " " + mPath + " " + tree + " >/dev/null") ||
            !android::base::ReadFileToString(mPath, &mBytes)) {
            abort();
        }
    }
    const std::string& bytes() const { return mBytes; }
    const std::string& path() const { return mPath; }
    // Returns the inode number of path in the image as made.
    uint64_t nid(const std::string& path) const {
        std::string error;
        auto reader = ErofsImage::open(fenktest::bytesOf(mBytes), &error);
        ImageEntry entry;
        if (reader == nullptr || !reader->lookUp(path, &entry, &error)) abort();
        if (entry.type == ImageEntry::Type::kNone) abort();
        return entry.id;
    }
    // Returns where the inode of path starts.
    uint64_t inodeAt(const std::string& path) const { return little(mBytes, 1024 + 0x28, 4) * 4096 + nid(path) * 32; }
    // Returns where what follows the inode of path and its xattrs starts.
    uint64_t dataAt(const std::string& path) const {
        uint64_t at = inodeAt(path);
        uint64_t xattrs = little(mBytes, at + 2, 2);
        return at + ((mBytes[at] & 1) != 0 ? 64 : 32) + (xattrs == 0 ? 0 : 12 + 4 * (xattrs - 1));
    }
    // Returns where the entry of name is in the directory at path, which must be inline.
    uint64_t direntAt(const std::string& path, const std::string& name) const {
        uint64_t data = dataAt(path);
        uint64_t count = little(mBytes, data + 8, 2) / 12;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t begin = little(mBytes, data + i * 12 + 8, 2);
            if (mBytes.compare(data + begin, name.size() + 1, name + std::string(1, '\0')) == 0 ||
                (i + 1 < count && begin + name.size() == little(mBytes, data + i * 12 + 20, 2) &&
                 mBytes.compare(data + begin, name.size(), name) == 0)) {
                return data + i * 12;
            }
        }
        abort();
    }

private:
    imagetest::Folder mFolder{"fenkerofs"};
    std::string mPath;
    std::string mBytes;
};

// Counts the reads the image reader makes.
class CountingBytes : public ImageBytes {
public:
    explicit CountingBytes(std::shared_ptr<const ImageBytes> bytes) : mBytes(std::move(bytes)) {}
    uint64_t size() const override { return mBytes->size(); }
    bool read(uint64_t offset, void* out, size_t count) const override {
        ++reads;
        return mBytes->read(offset, out, count);
    }
    mutable size_t reads = 0;

private:
    std::shared_ptr<const ImageBytes> mBytes;
};

std::unique_ptr<ErofsImage> openSmall(const std::string& bytes) {
    std::string error;
    auto image = ErofsImage::open(fenktest::bytesOf(bytes), &error);
    if (image == nullptr) ADD_FAILURE() << error;
    return image;
}

// Paths are plain names from the root; none is followed through a file or a link, and one
// that no directory can hold is not there.
TEST(ErofsImage, LooksUpPlainPathsFromTheRoot) {
    SmallImage small("");
    auto image = openSmall(small.bytes());
    ASSERT_NE(nullptr, image);
    std::string error;
    ImageEntry entry;
    ASSERT_TRUE(image->lookUp("", &entry, &error)) << error;
    EXPECT_EQ(ImageEntry::Type::kDirectory, entry.type);
    const struct {
        std::string path;
        ImageEntry::Type type;
    } found[] = {
            {"etc/a.ini", ImageEntry::Type::kFile},  {"etc/link", ImageEntry::Type::kLink},
            {"etc/fifo", ImageEntry::Type::kFifo},   {"etc", ImageEntry::Type::kDirectory},
            {"etc/a.ini/x", ImageEntry::Type::kNone}, {"etc/link/x", ImageEntry::Type::kNone},
            {"etc/nosuch", ImageEntry::Type::kNone}, {"nosuch/a.ini", ImageEntry::Type::kNone},
            {"etc/" + std::string(256, 'a'), ImageEntry::Type::kNone},
    };
    for (const auto& f : found) {
        SCOPED_TRACE(f.path);
        ASSERT_TRUE(image->lookUp(f.path, &entry, &error)) << error;
        EXPECT_EQ(f.type, entry.type);
    }
    ASSERT_TRUE(image->lookUp("etc/link", &entry, &error));
    EXPECT_EQ(5u, entry.size);
    for (const char* path : {"/etc", "etc/", "etc//a.ini", ".", "etc/.", "etc/../etc/a.ini"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(image->lookUp(path, &entry, &error));
        EXPECT_EQ("a path with an empty, \".\" or \"..\" name", error);
    }
}

// A listing leaves out "." and "..", and stops at its limit; a read stays within the entry.
TEST(ErofsImage, ListsAndReadsWithinTheirBounds) {
    SmallImage small("-zlz4");
    auto image = openSmall(small.bytes());
    ASSERT_NE(nullptr, image);
    std::string error;
    ImageEntry etc, file, fifo;
    ASSERT_TRUE(image->lookUp("etc", &etc, &error) && image->lookUp("etc/big.txt", &file, &error) &&
                image->lookUp("etc/fifo", &fifo, &error))
            << error;
    std::vector<std::string> names;
    ASSERT_TRUE(image->list(etc, 7, &names, &error)) << error;
    EXPECT_EQ((std::vector<std::string>{"a.ini", "big.txt", "fifo", "link", "noise", "one", "two"}), names);
    EXPECT_FALSE(image->list(etc, 6, &names, &error));
    EXPECT_EQ("directory inode " + std::to_string(etc.id) + " holds more than 6 names", error);
    EXPECT_FALSE(image->list(file, 7, &names, &error));
    EXPECT_EQ("inode " + std::to_string(file.id) + " is not a directory", error);

    std::string bytes(10, '?');
    EXPECT_TRUE(image->read(file, 40000, 0, bytes.data(), &error)) << error;
    ASSERT_TRUE(image->read(file, 39990, 10, bytes.data(), &error)) << error;
    EXPECT_EQ(text(40000, 1).substr(39990), bytes);
    for (uint64_t offset : {uint64_t{39991}, uint64_t{40001}, UINT64_MAX}) {
        EXPECT_FALSE(image->read(file, offset, 10, bytes.data(), &error));
        EXPECT_EQ("inode " + std::to_string(file.id) + " holds 40000 bytes; 10 at " + std::to_string(offset) +
                          " lie beyond them",
                  error);
    }
    // Two files of one extent each, at the same place and of the same length: each its own.
    ImageEntry one, two;
    ASSERT_TRUE(image->lookUp("etc/one", &one, &error) && image->lookUp("etc/two", &two, &error)) << error;
    for (const ImageEntry& entry : {one, two, one}) {
        std::string content(8000, '?');
        ASSERT_TRUE(image->read(entry, 0, content.size(), content.data(), &error)) << error;
        EXPECT_EQ(text(8000, entry.id == one.id ? 1 : 2), content);
    }
    for (const ImageEntry& entry : {etc, fifo}) {
        EXPECT_FALSE(image->read(entry, 0, 0, bytes.data(), &error));
        EXPECT_EQ("inode " + std::to_string(entry.id) + " is not a file or a link", error);
    }
}

// A chunk without a block is a hole: mkfs.erofs 1.5 points holes at a block of zeros, later
// versions at no block.
TEST(ErofsImage, ChunksWithoutABlockAreHoles) {
    for (const char* options : {"--chunksize=4096 -Eforce-inode-blockmap -Enosbcrc",
                                "--chunksize=4096 -Eforce-chunk-indexes -Enosbcrc"}) {
        SCOPED_TRACE(options);
        SmallImage small(options);
        std::string bytes = small.bytes();
        uint64_t format = little(bytes, small.inodeAt("etc/noise") + 16, 2);
        uint64_t unit = (format & 0x20) != 0 ? 8 : 4;
        uint64_t map = (small.dataAt("etc/noise") + unit - 1) / unit * unit;
        put(&bytes, map + unit + (unit == 8 ? 4 : 0), 0xffffffff, 4);
        auto image = openSmall(bytes);
        ASSERT_NE(nullptr, image);
        std::string error;
        ImageEntry entry;
        ASSERT_TRUE(image->lookUp("etc/noise", &entry, &error)) << error;
        std::string content(8192, '?');
        ASSERT_TRUE(image->read(entry, 0, content.size(), content.data(), &error)) << error;
        EXPECT_EQ(noise(8192, 2).substr(0, 4096) + std::string(4096, '\0'), content);
    }
}

// Sizes and offsets past 4 GiB: a file of two 4 KiB chunks made one of two 4 GiB chunks, whose
// second one starts where the second block of data is.
TEST(ErofsImage, ReadsPastFourGiB) {
    SmallImage small("--chunksize=4096 -Eforce-inode-blockmap -Eforce-inode-extended -Enosbcrc");
    std::string bytes = small.bytes();
    uint64_t at = small.inodeAt("etc/noise");
    const uint64_t fourGiB = uint64_t{1} << 32;
    put(&bytes, at + 8, fourGiB + 4096, 8);
    put(&bytes, at + 16, (little(bytes, at + 16, 2) & ~0x1f) | 20, 2);
    auto image = openSmall(bytes);
    ASSERT_NE(nullptr, image);
    std::string error;
    ImageEntry entry;
    ASSERT_TRUE(image->lookUp("etc/noise", &entry, &error)) << error;
    EXPECT_EQ(fourGiB + 4096, entry.size);
    std::string content(4096, '?');
    ASSERT_TRUE(image->read(entry, fourGiB, content.size(), content.data(), &error)) << error;
    EXPECT_EQ(noise(8192, 2).substr(4096), content);
    EXPECT_FALSE(image->read(entry, fourGiB + 1, content.size(), content.data(), &error));
}

// A lookup reads the path's inodes and, in each directory, the blocks of a binary search; a
// listing reads them all.
TEST(ErofsImage, ALookupReadsOnlyWhatItsPathNeeds) {
    imagetest::Folder folder("fenkerofs");
    fs::create_directories(folder.path() + "/tree/many");
    for (int i = 0; i < 4000; ++i) writeFile(folder.path() + "/tree/many/entry-" + std::to_string(i), "");
    std::string path = folder.path() + "/image.erofs";
    ASSERT_TRUE(run("mkfs.erofs --quiet " + path + " " + folder.path() + "/tree >/dev/null"));
    auto counting = std::make_shared<CountingBytes>(bytesOf(path));
    std::string error;
    auto image = ErofsImage::open(counting, &error);
    ASSERT_NE(nullptr, image) << error;
    ImageEntry many, entry;
    ASSERT_TRUE(image->lookUp("many", &many, &error)) << error;
    ASSERT_GT(many.size, 20 * 4096u);
    for (const char* name : {"many/entry-0", "many/entry-2500", "many/entry-999", "many/nosuch"}) {
        SCOPED_TRACE(name);
        counting->reads = 0;
        ASSERT_TRUE(image->lookUp(name, &entry, &error)) << error;
        EXPECT_LE(counting->reads, 10u);
    }
    std::vector<std::string> names;
    counting->reads = 0;
    ASSERT_TRUE(image->list(many, 4000, &names, &error)) << error;
    EXPECT_EQ(4000u, names.size());
    EXPECT_GE(counting->reads, many.size / 4096);
}

// A directory that names its own ancestor, however deep the path through it, costs that path.
TEST(ErofsImage, ADirectoryThatLeadsBackCostsOnlyThePath) {
    SmallImage small("-Enosbcrc");
    std::string bytes = small.bytes();
    uint64_t root = small.nid("");
    uint64_t dirent = small.direntAt("", "a");
    for (int i = 0; i < 8; ++i) bytes[dirent + i] = static_cast<char>(root >> (8 * i));
    auto counting = std::make_shared<CountingBytes>(fenktest::bytesOf(bytes));
    std::string error;
    auto image = ErofsImage::open(counting, &error);
    ASSERT_NE(nullptr, image) << error;
    std::string path = "a";
    for (int i = 0; i < 999; ++i) path += "/a";
    counting->reads = 0;
    ImageEntry entry;
    ASSERT_TRUE(image->lookUp(path + "/etc/a.ini", &entry, &error)) << error;
    EXPECT_EQ(ImageEntry::Type::kFile, entry.type);
    // An inode and a directory block for each name.
    EXPECT_LE(counting->reads, 1 + 1002u * 2);
}

// Data on another device is refused by name, never read as if it were on this one.
TEST(ErofsImage, ExtraDevicesAreRefused) {
    imagetest::Folder folder("fenkerofs");
    fs::create_directories(folder.path() + "/tree");
    writeFile(folder.path() + "/tree/file", text(10000, 3));
    std::string path = folder.path() + "/image.erofs";
    ASSERT_TRUE(run("mkfs.erofs --quiet --chunksize=4096 --blobdev=" + folder.path() + "/blob " + path + " " +
                    folder.path() + "/tree >/dev/null"));
    std::string error;
    EXPECT_EQ(nullptr, ErofsImage::open(bytesOf(path), &error));
    EXPECT_EQ("it keeps data on 1 more devices, which this reader does not read", error);
}

std::string readAll(const std::string& bytes) { return imagetest::openAndReadEverything<ErofsImage>(bytes); }

// Damaged images are errors that say where, never a crash or another answer. The flips that no
// reader can tell from an intact image say so ("" expected): they must not crash.
TEST(ErofsImage, DamagedImagesAreErrors) {
    SmallImage plain("");
    SmallImage unsummed("-Enosbcrc");
    SmallImage compressed("-zlz4 -Enosbcrc");
    SmallImage full("-zlz4 -Elegacy-compress -Enosbcrc");
    SmallImage chunked("--chunksize=4096 -Eforce-chunk-indexes -Enosbcrc");
    const uint64_t chunkMap = (chunked.dataAt("etc/noise") + 7) / 8 * 8;
    const uint64_t sb = 1024;
    const std::string ini = "inode " + std::to_string(unsummed.nid("etc/a.ini"));
    const std::string big = "inode " + std::to_string(compressed.nid("etc/big.txt"));
    const std::string root = "directory inode " + std::to_string(unsummed.nid(""));
    const std::string etc = "directory inode " + std::to_string(unsummed.nid("etc"));
    const uint64_t iniAt = unsummed.inodeAt("etc/a.ini");
    const uint64_t noiseName =
            unsummed.dataAt("etc") + little(unsummed.bytes(), unsummed.direntAt("etc", "noise") + 8, 2);
    const uint64_t header = (compressed.dataAt("etc/big.txt") + 7) / 8 * 8;
    const uint64_t fullHeader = (full.dataAt("etc/big.txt") + 7) / 8 * 8;
    const std::string cutShort = "it is cut short: it holds " + std::to_string(plain.bytes().size() / 2) +
                                 " bytes of the " + std::to_string(plain.bytes().size()) + " its superblock counts";
    struct Case {
        const char* rule;
        const SmallImage& image;
        std::function<void(std::string*)> damage;
        std::string error;  // "" where the damage cannot be told
    };
    const std::vector<Case> cases = {
            {"cut short in the superblock", plain, [](std::string* b) { b->resize(1100); },
             "it is too short to hold an EROFS superblock"},
            {"cut short in the first block", plain, [](std::string* b) { b->resize(3000); },
             "it is cut short in its first block"},
            {"cut short", plain, [](std::string* b) { b->resize(b->size() / 2); }, cutShort},
            {"no magic", plain, [&](std::string* b) { (*b)[sb] ^= 1; }, "it is not an EROFS image"},
            {"a flip in the superblock", plain, [&](std::string* b) { (*b)[sb + 0x30] ^= 1; },
             "its superblock fails its checksum"},
            {"a flip in an inode of the first block", plain,
             [&](std::string* b) { (*b)[plain.inodeAt("etc/a.ini") + 8] ^= 1; }, "its superblock fails its checksum"},
            {"another block size", unsummed, [&](std::string* b) { (*b)[sb + 12] = 13; },
             "its blocks are of 2^13 bytes; this reader reads 4096-byte ones"},
            {"an unknown incompatible feature", unsummed, [&](std::string* b) { (*b)[sb + 0x50] |= 0x20; },
             "it uses feature bit 5 of the incompatible set, which this reader does not know"},
            {"extra devices", unsummed, [&](std::string* b) { put(b, sb + 0x56, 2, 2); },
             "it keeps data on 2 more devices, which this reader does not read"},
            {"larger directory blocks", unsummed, [&](std::string* b) { (*b)[sb + 0x5a] = 1; },
             "its directory blocks are larger than its blocks, which this reader does not read"},
            {"a root that is a file", unsummed,
             [&](std::string* b) { put(b, sb + 0x0e, unsummed.nid("etc/a.ini"), 2); },
             "its root is not a directory"},
            {"a root beyond the image", unsummed, [&](std::string* b) { put(b, sb + 0x0e, 0xffff, 2); },
             "inode 65535 lies beyond the image"},
            {"an unknown data layout", unsummed,
             [&](std::string* b) { (*b)[iniAt] = static_cast<char>(((*b)[iniAt] & 1) | 7 << 1); },
             ini + " has an unknown data layout 7"},
            {"an unknown inode format bit", unsummed, [&](std::string* b) { (*b)[iniAt] |= 0x10; },
             ini + " uses bit 4 of the inode format, which this reader does not know"},
            {"an unknown file type", unsummed, [&](std::string* b) { put(b, iniAt + 4, 0644, 2); },
             ini + " has an unknown file type"},
            {"a type its directory does not say", unsummed, [&](std::string* b) { put(b, iniAt + 4, 040755, 2); },
             etc + " names " + ini + " as another type than it has"},
            {"inline data past its block", unsummed, [&](std::string* b) { put(b, iniAt + 8, 4000, 2); },
             ini + " has inline data that runs past its block"},
            {"a block beyond the image", unsummed,
             [&](std::string* b) { put(b, unsummed.inodeAt("etc/noise") + 16, 0xfffff, 4); },
             "inode " + std::to_string(unsummed.nid("etc/noise")) + " has data beyond the image"},
            {"a chunk on another device", chunked, [&](std::string* b) { put(b, chunkMap + 2, 1, 2); },
             "inode " + std::to_string(chunked.nid("etc/noise")) +
                     " keeps a chunk on another device, which this reader does not read"},
            // More xattrs than it has: its inline data is read from further on.
            {"xattrs that shift inline data", unsummed, [&](std::string* b) { put(b, iniAt + 2, 2, 2); }, ""},
            {"an entry's inode beyond the image", unsummed,
             [&](std::string* b) { put(b, unsummed.direntAt("etc", "a.ini"), uint64_t{1} << 40, 8); },
             "inode " + std::to_string(uint64_t{1} << 40) + " lies beyond the image"},
            {"an entry count that does not fit", unsummed,
             [&](std::string* b) { put(b, unsummed.direntAt("etc", "a.ini") + 8, 0, 2); },
             etc + " is damaged in block 0"},
            {"an entry's type", unsummed, [&](std::string* b) { (*b)[unsummed.direntAt("etc", "a.ini") + 10] = 2; },
             etc + " names " + ini + " as another type than it has"},
            {"names out of order", unsummed,
             [&](std::string* b) { (*b)[noiseName] = '!'; },
             etc + " is damaged in block 0"},
            {"a slash in a name, still in order", unsummed, [&](std::string* b) { (*b)[noiseName + 4] = '/'; },
             etc + " is damaged in block 0"},
            // A name changed in its place, still in order: the old name is not found.
            {"a name changed in order", unsummed,
             [&](std::string* b) { (*b)[noiseName] = 'm'; },
             ""},
            {"an unknown algorithm", compressed, [&](std::string* b) { (*b)[header + 6] = 1; },
             big + " is compressed with lzma, which this reader does not know"},
            {"an unknown compression flag", compressed, [&](std::string* b) { (*b)[header + 4] |= 0x20; },
             big + " uses bit 5 of the compression flags, which this reader does not know"},
            {"a whole-file fragment", compressed, [&](std::string* b) { (*b)[header + 7] = static_cast<char>(0x80); },
             big + " uses bit 7 of the cluster bits, which this reader does not know"},
            {"a pack's block beyond the image", compressed, [&](std::string* b) { put(b, header + 8 + 4, 0xfffff, 4); },
             big + " has compressed data beyond the image"},
            {"a pack's block elsewhere", compressed,
             [&](std::string* b) { put(b, header + 8 + 4, little(*b, header + 8 + 4, 4) + 1, 4); },
             big + " has an extent at byte 0 that does not decompress to its"},
            {"a HEAD made a NONHEAD", compressed, [&](std::string* b) { put(b, header + 8, 0x2000, 2); },
             big + " has a damaged compression index at cluster 0"},
            {"a full index entry's unknown flag", full, [&](std::string* b) { put(b, fullHeader + 16, 0x11, 2); },
             "inode " + std::to_string(full.nid("etc/big.txt")) + " has a damaged compression index at cluster 0"},
            {"a physical cluster past the format's largest", full,
             [&](std::string* b) {
                 (*b)[fullHeader + 4] |= 0x2;  // big physical clusters, counted in the entry after a HEAD
                 put(b, fullHeader + 16 + 8 + 4, 0x800 | 0x7ff, 2);
             },
             "inode " + std::to_string(full.nid("etc/big.txt")) + " has a physical cluster of 2047 blocks, more than"},
            {"a stored extent longer than its cluster", full, [&](std::string* b) { put(b, fullHeader + 16, 0, 2); },
             "inode " + std::to_string(full.nid("etc/big.txt")) + " has a damaged compression index at cluster 0"},
            // Without zero padding the decompressor stops at the extent's length, garbage or not.
            {"compressed bytes", full,
             [&](std::string* b) { (*b)[little(*b, fullHeader + 16 + 4, 4) * 4096 + 100] ^= 0x55; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_EQ("", readAll(c.image.bytes()));
        std::string bytes = c.image.bytes();
        c.damage(&bytes);
        std::string error = readAll(bytes);
        if (!c.error.empty()) {
            EXPECT_EQ(0u, error.rfind(c.error, 0)) << error;
        }
    }
}

// A directory's blocks are in order too: a block whose names sort before the last one's is damage.
TEST(ErofsImage, ADirectoryBlockOutOfOrderIsDamage) {
    imagetest::Folder folder("fenkerofs");
    std::string tree = folder.path() + "/tree";
    fs::create_directories(tree + "/many");
    char name[8];
    for (int i = 0; i < 600; ++i) {  // 16 bytes each: three blocks
        snprintf(name, sizeof(name), "f%03d", i);
        writeFile(tree + "/many/" + name, "");
    }
    std::string path = folder.path() + "/many.erofs";
    ASSERT_TRUE(run("mkfs.erofs --quiet -Enosbcrc " + path + " " + tree + " >/dev/null"));
    std::string bytes;
    ASSERT_TRUE(android::base::ReadFileToString(path, &bytes));
    std::string error;
    auto image = ErofsImage::open(fenktest::bytesOf(bytes), &error);
    ASSERT_NE(nullptr, image) << error;
    ImageEntry many;
    ASSERT_TRUE(image->lookUp("many", &many, &error)) << error;
    std::vector<std::string> names;
    ASSERT_TRUE(image->list(many, 1000, &names, &error)) << error;
    ASSERT_EQ(600u, names.size());
    // Its second block is whole, in the blocks that its inode names.
    uint64_t inode = little(bytes, 1024 + 0x28, 4) * 4096 + many.id * 32;
    uint64_t second = (little(bytes, inode + 16, 4) + 1) * 4096;
    bytes[second + little(bytes, second + 8, 2)] = '!';
    image = ErofsImage::open(fenktest::bytesOf(bytes), &error);
    ASSERT_NE(nullptr, image) << error;
    EXPECT_FALSE(image->list(many, 1000, &names, &error));
    EXPECT_EQ("directory inode " + std::to_string(many.id) + " is damaged in block 1", error);
}

}  // namespace
