// The ext4 reader against debugfs: a tree made here is written by mke2fs in several forms, and
// every listing the reader gives must be what debugfs "ls -p" gives, every file what debugfs
// "dump -p" gives. Then damaged images: each an error, never a crash.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <android-base/file.h>
#include <android-base/unique_fd.h>

#include <gtest/gtest.h>

#include "device/images/Ext4Image.h"
#include "device/images/ImageBytes.h"
#include "ImageTestFiles.h"
#include "device/images/SparseBytes.h"

namespace {

namespace fs = std::filesystem;
using imagetest::little;
using imagetest::put;
using imagetest::text;
using imagetest::writeFile;
using fenkconfig::Ext4Image;
using fenkconfig::ImageBytes;
using fenkconfig::ImageEntry;

// Files around block edges, empty ones, holes, a large sparse file (data at its end: mke2fs
// keeps no trailing hole), odd names, a deep tree, short and long links, hard links, and a
// directory of many entries, to be indexed as an htree.
void makeTree(const std::string& root) {
    for (const char* dir : {"sizes", "holes", "names", "links", "many", "empty"}) fs::create_directories(root + "/" + dir);
    for (size_t size : {0, 1, 59, 60, 61, 1023, 1024, 1025, 4095, 4096, 4097, 70001, 300000}) {
        writeFile(root + "/sizes/text" + std::to_string(size), text(size, static_cast<unsigned>(size)));
    }
    imagetest::sparseFile(root + "/holes/middle", 1 << 20, {0, 600000, (1 << 20) - 9000}, 9000);
    imagetest::sparseFile(root + "/holes/start", 3 << 19, {(3 << 19) - 5000}, 9000);
    imagetest::sparseFile(root + "/holes/large", uint64_t{96} << 20, {5000, uint64_t{40} << 20, (uint64_t{96} << 20) - 9000}, 9000);
    std::string deep = root + "/deep";
    for (int i = 0; i < 40; ++i) deep += "/d" + std::to_string(i);
    fs::create_directories(deep);
    writeFile(deep + "/bottom", "at the bottom\n");
    for (std::string name : {std::string("with space"), std::string("new\nline"), std::string(255, 'n'),
                             std::string("\xff\xfe not utf-8"), std::string("-dash"), std::string("!bang"),
                             std::string("\x01\x1b[2J"), std::string("\xc3\xbc\xc3\xb1\xc3\xaf")}) {
        writeFile(root + "/names/" + name, name);
    }
    for (int i = 0; i < 3000; ++i) writeFile(root + "/many/entry-" + std::to_string(i) + std::string(i % 50, 'x'), "");
    writeFile(root + "/links/target", "the target\n");
    fs::create_symlink("target", root + "/links/short");
    fs::create_symlink(std::string(59, 's'), root + "/links/inode-full");
    fs::create_symlink(std::string(60, 's'), root + "/links/just-past-inode");
    fs::create_symlink(std::string(1000, 'l'), root + "/links/long");
    fs::create_symlink("nowhere/at/all", root + "/links/dangling");
    fs::create_hard_link(root + "/links/target", root + "/links/hard");
    fs::create_hard_link(root + "/links/target", root + "/sizes/hard");
}

bool run(const std::string& command) { return system(command.c_str()) == 0; }

std::string inQuotes(const std::string& path) { return "'" + path + "'"; }

std::shared_ptr<const ImageBytes> bytesOf(const std::string& path, bool sparse) {
    std::string error;
    std::shared_ptr<const ImageBytes> bytes =
            fenkconfig::fileBytes(android::base::unique_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)), &error);
    if (bytes != nullptr && sparse) bytes = fenkconfig::SparseBytes::open(bytes, &error);
    if (bytes == nullptr) abort();
    return bytes;
}

// One line of debugfs "ls -p -r": /inode/mode/uid/gid/name/size/, the name raw (never a '/'
// but maybe a newline), no size for a directory.
struct Listed {
    uint64_t inode;
    unsigned mode;
    std::string name;
    uint64_t size;
};

// Returns the entries of directory inode as debugfs lists them, "." and ".." left out.
std::vector<Listed> debugfsList(const std::string& image, uint64_t inode, const std::string& work) {
    std::string out = work + "/ls";
    std::string listing;
    if (!run("debugfs -R 'ls -p -r <" + std::to_string(inode) + ">' " + inQuotes(image) + " >" + inQuotes(out) +
             " 2>/dev/null") ||
        !android::base::ReadFileToString(out, &listing)) {
        ADD_FAILURE() << "debugfs cannot list inode " << inode;
        return {};
    }
    std::vector<Listed> entries;
    size_t at = 0;
    auto field = [&]() {
        size_t end = listing.find('/', at);
        std::string value = listing.substr(at, end - at);
        at = end == std::string::npos ? listing.size() : end + 1;
        return value;
    };
    while (at < listing.size() && listing[at] == '/') {
        ++at;
        Listed e;
        e.inode = std::stoull(field());
        e.mode = static_cast<unsigned>(std::stoul(field(), nullptr, 8));
        field();
        field();
        e.name = field();
        std::string size = field();
        e.size = size.empty() ? 0 : std::stoull(size);
        if (at < listing.size() && listing[at] == '\n') ++at;
        // debugfs shows the unused slots of lost+found's blocks as entries of inode 0.
        if (e.inode != 0 && e.name != "." && e.name != "..") entries.push_back(e);
    }
    return entries;
}

ImageEntry::Type typeOf(unsigned mode) {
    switch (mode & 0170000) {
        case 0040000: return ImageEntry::Type::kDirectory;
        case 0100000: return ImageEntry::Type::kFile;
        case 0120000: return ImageEntry::Type::kLink;
        case 0020000:
        case 0060000: return ImageEntry::Type::kDevice;
        case 0010000: return ImageEntry::Type::kFifo;
        case 0140000: return ImageEntry::Type::kSocket;
    }
    return ImageEntry::Type::kNone;
}

// Compares the file read whole, in pieces that cross block edges, with what debugfs dumped.
// debugfs dumps an inline file with the zeros that fill its inode's space: beyond the size
// that it lists, only zeros are allowed.
void compareFile(Ext4Image& image, const ImageEntry& entry, const std::string& dumped, const std::string& path) {
    std::ifstream in(dumped, std::ios::binary);
    ASSERT_TRUE(in) << path << ": debugfs dumped nothing";
    const size_t piece = entry.size < 5000 ? 1 + entry.size / 3 : 1000003;
    std::string error, got, expected;
    for (uint64_t offset = 0; offset < entry.size; offset += piece) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(piece, entry.size - offset));
        got.resize(n);
        expected.assign(n, '\0');
        ASSERT_TRUE(image.read(entry, offset, n, got.data(), &error)) << path << ": " << error;
        in.read(expected.data(), static_cast<std::streamsize>(n));
        ASSERT_EQ(static_cast<std::streamsize>(n), in.gcount()) << path << ": debugfs dumped less";
        ASSERT_TRUE(got == expected) << path << ": bytes " << offset << " to " << offset + n << " differ";
    }
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string::npos, rest.find_first_not_of('\0')) << path << ": debugfs dumped more";
}

struct Form {
    const char* name;
    const char* options;  // to mke2fs
    bool sparse;          // read through img2simg's sparse image
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.name << " (" << form.options << ")"; }

// Both common block sizes, with and without a journal, extents and block maps, inline data,
// and one read through a sparse image.
const Form kForms[] = {
        {"Plain", "-b 4096", false},
        {"SmallBlocksNoJournal", "-b 1024 -O ^has_journal", false},
        {"BlockMaps", "-b 4096 -O ^extent,^64bit,^flex_bg", false},
        {"InlineData", "-b 4096 -O inline_data", false},
        {"Sparse", "-b 4096", true},
};

class Ext4AgainstDebugfs : public ::testing::TestWithParam<Form> {};

TEST_P(Ext4AgainstDebugfs, EveryListingAndByteIsWhatDebugfsGives) {
    const Form& form = GetParam();
    imagetest::Folder folder("fenkext4");
    std::string tree = folder.path() + "/tree";
    makeTree(tree);
    std::string image = folder.path() + "/image.ext4";
    ASSERT_TRUE(run("mke2fs -q -F -t ext4 -N 4096 " + std::string(form.options) + " -d " + inQuotes(tree) + " " +
                    inQuotes(image) + " 48M >/dev/null 2>&1"));
    // mke2fs -d indexes no directory; e2fsck -D makes many/ an htree (its exit is 1 when it did).
    ASSERT_LE(WEXITSTATUS(system(("e2fsck -fyD " + inQuotes(image) + " >/dev/null 2>&1").c_str())), 1);
    ASSERT_TRUE(run("debugfs -R 'htree /many' " + inQuotes(image) + " 2>/dev/null | grep -q 'Root node dump'"));
    std::string read = image;
    if (form.sparse) {
        read = folder.path() + "/image.simg";
        ASSERT_TRUE(run("img2simg " + inQuotes(image) + " " + inQuotes(read)));
    }
    std::string error;
    auto reader = Ext4Image::open(bytesOf(read, form.sparse), &error);
    ASSERT_NE(nullptr, reader) << error;

    // Walk what debugfs lists, asking the reader for each entry; keep the files to dump.
    std::map<uint64_t, std::pair<ImageEntry, std::string>> files;  // by inode: one dump a hard link
    std::vector<std::string> links;
    size_t entries = 0;
    std::function<void(const std::string&, uint64_t)> walk = [&](const std::string& path, uint64_t inode) {
        ImageEntry dir;
        ASSERT_TRUE(reader->lookUp(path, &dir, &error)) << error;
        ASSERT_EQ(inode, dir.id) << path;
        std::vector<std::string> names;
        ASSERT_TRUE(reader->list(dir, 100000, &names, &error)) << path << ": " << error;
        std::vector<Listed> listed = debugfsList(image, inode, folder.path());
        std::vector<std::string> expected;
        for (const Listed& e : listed) expected.push_back(e.name);
        ASSERT_EQ(expected, names) << path;
        for (const Listed& e : listed) {
            std::string inside = path.empty() ? e.name : path + "/" + e.name;
            ImageEntry entry;
            ASSERT_TRUE(reader->lookUp(inside, &entry, &error)) << inside << ": " << error;
            ASSERT_EQ(typeOf(e.mode), entry.type) << inside;
            ASSERT_EQ(e.inode, entry.id) << inside;
            ++entries;
            if (entry.type == ImageEntry::Type::kDirectory) {
                walk(inside, e.inode);
                if (::testing::Test::HasFatalFailure()) return;
                continue;
            }
            ASSERT_EQ(e.size, entry.size) << inside;
            if (entry.type == ImageEntry::Type::kFile) files.emplace(e.inode, std::make_pair(entry, inside));
            if (entry.type == ImageEntry::Type::kLink) {
                // debugfs dumps no fast link's target; the tree holds what each should be.
                std::string target(entry.size, '?');
                ASSERT_TRUE(reader->read(entry, 0, target.size(), target.data(), &error)) << inside << ": " << error;
                EXPECT_EQ(fs::read_symlink(tree + "/" + inside).string(), target) << inside;
                links.push_back(inside);
            }
        }
    };
    walk("", 2);
    if (HasFatalFailure()) return;
    EXPECT_GT(entries, 3000u);
    EXPECT_EQ(5u, links.size());

    std::string commands;
    std::string dumps = folder.path() + "/dumps";
    fs::create_directories(dumps);
    for (const auto& [inode, file] : files) {
        commands += "dump -p <" + std::to_string(inode) + "> " + dumps + "/" + std::to_string(inode) + "\n";
    }
    android::base::WriteStringToFile(commands, folder.path() + "/commands");
    ASSERT_TRUE(run("debugfs -f " + inQuotes(folder.path() + "/commands") + " " + inQuotes(image) + " >/dev/null 2>&1"));
    for (const auto& [inode, file] : files) {
        compareFile(*reader, file.first, dumps + "/" + std::to_string(inode), file.second);
        if (HasFatalFailure()) return;
    }
    // Hard links are one inode.
    ImageEntry a, b;
    ASSERT_TRUE(reader->lookUp("links/hard", &a, &error) && reader->lookUp("sizes/hard", &b, &error)) << error;
    EXPECT_EQ(a.id, b.id);
}

INSTANTIATE_TEST_SUITE_P(Forms, Ext4AgainstDebugfs, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// Returns what debugfs prints for command on image.
std::string debugfsSays(const std::string& image, const std::string& command, const std::string& work) {
    std::string said;
    if (!run("debugfs -R '" + command + "' " + inQuotes(image) + " >" + inQuotes(work + "/said") + " 2>/dev/null") ||
        !android::base::ReadFileToString(work + "/said", &said)) {
        abort();
    }
    return said;
}

// A small image of 1024-byte blocks made in a test's own folder: a directory of a few files and
// frag, a file of many extents, so that its extent tree has a block of its own.
class SmallImage {
public:
    explicit SmallImage(const std::string& options) {
        std::string tree = mFolder.path() + "/tree";
        fs::create_directories(tree + "/etc");
        for (int i = 0; i < 12; ++i) writeFile(tree + "/etc/file" + std::to_string(i) + ".ini", text(100 + 300 * i, i));
        std::vector<uint64_t> pieces;
        for (uint64_t at = 0; at < 200000; at += 20000) pieces.push_back(at);
        imagetest::sparseFile(tree + "/etc/frag", 200000, pieces, 9000);
        std::string image = mFolder.path() + "/image.ext4";
        if (!run("mke2fs -q -F -t ext4 -b 1024 -O ^has_journal " + options + " -d " + inQuotes(tree) + " " +
                 inQuotes(image) + " 2M >/dev/null 2>&1") ||
            !android::base::ReadFileToString(image, &mBytes)) {
            abort();
        }
        for (const char* path : {"/etc", "/etc/file3.ini", "/etc/frag"}) {
            std::string said = debugfsSays(image, std::string("imap ") + path, mFolder.path());
            size_t at = said.find("located at block ");
            if (at == std::string::npos) abort();
            mInodes[path + 1] = std::stoull(said.substr(at + 17)) * 1024 +
                                std::stoull(said.substr(said.find("offset ", at) + 7), nullptr, 16);
            mBlocks[path + 1] = std::stoull(debugfsSays(image, std::string("blocks ") + path, mFolder.path()));
        }
    }

    const std::string& bytes() const { return mBytes; }
    // Returns where the inode of path starts in the image.
    uint64_t inodeAt(const std::string& path) const { return mInodes.at(path); }
    // Returns where the first data block of path starts.
    uint64_t dataAt(const std::string& path) const { return mBlocks.at(path) * 1024; }
    // Returns where the leaf block of frag's extent tree starts, as its inode's index says.
    uint64_t leafAt() const {
        uint64_t root = inodeAt("etc/frag") + 40;
        if (little(mBytes, root + 6, 2) != 1) abort();  // a tree of one index level
        return little(mBytes, root + 12 + 4, 4) * 1024;
    }

private:
    imagetest::Folder mFolder{"fenkext4"};
    std::string mBytes;
    std::map<std::string, uint64_t> mInodes;
    std::map<std::string, uint64_t> mBlocks;
};

std::string readAll(const std::string& bytes) { return imagetest::openAndReadEverything<Ext4Image>(bytes); }

// Damaged images are errors, never a crash or another answer. With checksums every flip of
// metadata is found; without them, the flips that no reader can tell from an intact image say
// so ("" expected) and must only not crash.
TEST(Ext4Image, DamagedImagesAreErrors) {
    SmallImage summed("");
    SmallImage unsummed("-O ^metadata_csum");
    const uint64_t sb = 1024;
    const std::string kShort = "Attempt to read block from filesystem resulted in short read";
    const std::string kCorrupt = "The ext2 superblock is corrupt";
    const std::string kExtent = "Corrupt extent header";
    const std::string kDirectory = "EXT2 directory corrupted";
    struct Case {
        const char* rule;
        const SmallImage& image;
        std::function<void(std::string*)> damage;
        std::string error;  // "" where the damage cannot be told
    };
    const std::vector<Case> cases = {
            {"cut short in the superblock", summed, [](std::string* b) { b->resize(1500); }, kShort},
            {"cut short before a file's data", summed,
             [&](std::string* b) { b->resize(summed.dataAt("etc/file3.ini")); },
             std::string("its root cannot be read: ") + kShort},
            {"no magic", summed, [&](std::string* b) { (*b)[sb + 56] ^= 1; }, "Bad magic number in super-block"},
            {"a flip in the superblock", summed, [&](std::string* b) { (*b)[sb + 0] ^= 1; },
             "Superblock checksum does not match superblock"},
            {"a huge block size", unsummed, [&](std::string* b) { (*b)[sb + 24] = 30; }, kCorrupt},
            {"a root beyond the inodes", unsummed, [&](std::string* b) { put(b, sb + 0, 1, 4); }, kCorrupt},
            {"a flip in an inode", summed, [&](std::string* b) { (*b)[summed.inodeAt("etc/file3.ini") + 4] ^= 1; },
             "Inode checksum does not match inode"},
            {"an inode's extent header", unsummed,
             [&](std::string* b) { (*b)[unsummed.inodeAt("etc/file3.ini") + 40] ^= 1; }, kExtent},
            {"an inode's data beyond the image", unsummed,
             [&](std::string* b) { put(b, unsummed.inodeAt("etc/file3.ini") + 40 + 12 + 8, 0xfffffff, 4); }, kShort},
            // A directory made a file: its block is read as the file's bytes, as any reader would.
            {"a directory that is a file", unsummed,
             [&](std::string* b) { (*b)[unsummed.inodeAt("etc") + 1] = static_cast<char>(0x81); }, ""},
            {"a flip in a directory block", summed, [&](std::string* b) { (*b)[summed.dataAt("etc") + 30] ^= 1; },
             "Directory block checksum does not match directory block"},
            {"a directory entry's length", unsummed, [&](std::string* b) { put(b, unsummed.dataAt("etc") + 4, 3, 2); },
             kDirectory},
            {"a directory entry's name length", unsummed,
             [&](std::string* b) { (*b)[unsummed.dataAt("etc") + 12 + 6] = static_cast<char>(0xff); }, kDirectory},
            {"an entry's inode beyond the inodes", unsummed,
             [&](std::string* b) { put(b, unsummed.dataAt("etc") + 24, 0xfffffff, 4); }, "Illegal inode number"},
            {"an extent block's magic", unsummed, [&](std::string* b) { (*b)[unsummed.leafAt()] ^= 1; }, kExtent},
            {"a flip in an extent block", summed, [&](std::string* b) { (*b)[summed.leafAt() + 12 + 4] ^= 1; },
             "Extent block checksum does not match extent block"},
            // The tree's depth is the root's; a leaf's own is not what finds its extents.
            {"an extent block's depth", unsummed, [&](std::string* b) { put(b, unsummed.leafAt() + 6, 3, 2); }, ""},
            // Another block for an extent: another file's bytes, as any reader would read them.
            {"an extent's start", unsummed, [&](std::string* b) { (*b)[unsummed.leafAt() + 12 + 8] ^= 1; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_EQ("", readAll(c.image.bytes()));
        std::string bytes = c.image.bytes();
        c.damage(&bytes);
        std::string error = readAll(bytes);
        if (!c.error.empty()) {
            EXPECT_EQ(c.error, error);
        }
    }
}

}  // namespace
