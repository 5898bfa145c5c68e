// The image parsers: sparse chunk maps built byte by byte and an ext4 image made with mke2fs;
// the entries they give written into a throw-away folder, and the private folder that forked
// children share.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <android-base/unique_fd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include "TestImage.h"
#include "device/FolderEntries.h"
#include "device/PrivateFolder.h"
#include "device/images/Ext4Image.h"
#include "device/images/ImageBytes.h"
#include "device/images/SparseBytes.h"

namespace {

using fenkconfig::EntryAnswer;
using fenkconfig::Ext4Image;
using fenkconfig::ImageEntry;
using fenkconfig::ImageBytes;
using fenkconfig::SparseBytes;

std::string le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

struct Chunk {
    uint16_t type;
    uint32_t blocks;
    std::string data;
};

// A sparse image of 8-byte blocks; totalBlocks < 0 takes the chunks' sum.
std::string sparse(const std::vector<Chunk>& chunks, int totalBlocks = -1, uint32_t blockSize = 8) {
    uint32_t sum = 0;
    for (const Chunk& c : chunks) sum += c.blocks;
    std::string out = le(0xed26ff3a, 4) + le(1, 2) + le(0, 2) + le(28, 2) + le(12, 2) + le(blockSize, 4) +
                      le(totalBlocks < 0 ? sum : static_cast<uint32_t>(totalBlocks), 4) +
                      le(static_cast<uint32_t>(chunks.size()), 4) + le(0, 4);
    for (const Chunk& c : chunks) {
        out += le(c.type, 2) + le(0, 2) + le(c.blocks, 4) + le(static_cast<uint32_t>(12 + c.data.size()), 4) + c.data;
    }
    return out;
}

// The CRC32 chunk data for bytes.
std::string crcOf(const std::string& bytes) {
    return le(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()))), 4);
}

std::unique_ptr<SparseBytes> openBytes(const std::string& bytes, std::string* error) {
    android::base::unique_fd fd(memfd_create("image", MFD_CLOEXEC));
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
    std::shared_ptr<const ImageBytes> file = fenkconfig::fileBytes(std::move(fd), error);
    if (file == nullptr || !SparseBytes::isSparse(*file)) abort();
    return SparseBytes::open(std::move(file), error);
}

TEST(SparseBytes, SparseChunksReadAsTheExpandedImage) {
    std::string error;
    auto image = openBytes(sparse({{0xcac1, 1, "ABCDEFGH"}, {0xcac2, 2, "wxyz"}, {0xcac4, 0, crcOf("ABCDEFGHwxyzwxyzwxyzwxyz")},
                                   {0xcac3, 1, ""}, {0xcac1, 1, "12345678"}}),
                           &error);
    ASSERT_NE(nullptr, image) << error;
    ASSERT_EQ(40u, image->size());
    std::string all(40, '?');
    ASSERT_TRUE(image->read(0, &all[0], all.size()));
    EXPECT_EQ(std::string("ABCDEFGHwxyzwxyzwxyzwxyz") + std::string(8, '\0') + "12345678", all);
    // From inside a chunk, across into the next; a fill value's bytes keep their place in
    // the value wherever the read starts.
    const std::vector<std::pair<uint64_t, std::string>> parts = {
            {6, "GHwxyzwx"}, {9, "xyzwxy"}, {14, "yzwx"}, {19, std::string("zwxyz") + std::string(3, '\0')}};
    for (const auto& [offset, expected] : parts) {
        std::string part(expected.size(), '?');
        ASSERT_TRUE(image->read(offset, &part[0], part.size())) << "at " << offset;
        EXPECT_EQ(expected, part) << "at " << offset;
    }
    std::string past(8, '?');
    EXPECT_FALSE(image->read(36, &past[0], past.size()));
}

TEST(SparseBytes, ADamagedChunkMapIsAnError) {
    struct Case {
        const char* rule;
        std::string bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
            {"raw data cut short", sparse({{0xcac1, 2, "ABCDEFGH"}}),
             "a damaged sparse image: chunk 0 does not hold what its type needs"},
            {"a chunk past the end of the file", sparse({{0xcac1, 1, "ABCDEFGH"}}).substr(0, 44),
             "a damaged sparse image: chunk 0 runs past the end of the file"},
            {"an unknown chunk type", sparse({{0xcac9, 1, ""}}), "a damaged sparse image: chunk 0 has an unknown type"},
            {"a CRC chunk that claims blocks", sparse({{0xcac4, 1, le(0, 4)}}),
             "a damaged sparse image: chunk 0 does not hold what its type needs"},
            {"blocks that do not add up", sparse({{0xcac3, 2, ""}}, 3),
             "a damaged sparse image: its chunks hold 2 blocks, its header says 3"},
            {"a block size no chunk can have", sparse({{0xcac3, 1, ""}}, -1, 6),
             "a damaged sparse image: a block size of 6"},
            {"more chunks than the file holds", sparse({}).substr(0, 20) + le(1000, 4) + le(0, 4),
             "a damaged sparse image: 1000 chunks, more than its file can hold"},
            {"a header cut short", sparse({}).substr(0, 20), "a damaged sparse image: its header is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string error;
        EXPECT_EQ(nullptr, openBytes(c.bytes, &error));
        EXPECT_EQ(c.error, error);
    }
}

// A CRC chunk holds the CRC32 of every expanded byte before it, skipped blocks as zeros: fills
// and skips of thousands of blocks are summed without being expanded.
TEST(SparseBytes, CrcChunksMustMatchTheDataBeforeThem) {
    const uint32_t block = 4096;
    const std::string raw(block, 'r');
    std::string filled;
    for (uint32_t i = 0; i < 1000 * block / 4; ++i) filled += "wxyz";
    const std::string all = raw + filled + std::string(3 * block, '\0');
    auto image = [&](const std::string& first, const std::string& last) {
        return sparse({{0xcac1, 1, raw}, {0xcac4, 0, first}, {0xcac2, 1000, "wxyz"}, {0xcac3, 3, ""}, {0xcac4, 0, last}},
                      -1, block);
    };
    std::string error;
    EXPECT_NE(nullptr, openBytes(image(crcOf(raw), crcOf(all)), &error)) << error;
    EXPECT_EQ(nullptr, openBytes(image(crcOf(raw + "x"), crcOf(all)), &error));
    EXPECT_EQ("a damaged sparse image: chunk 1 holds a CRC32 that the data before it do not have", error);
    EXPECT_EQ(nullptr, openBytes(image(crcOf(raw), crcOf(raw + filled)), &error));
    EXPECT_EQ("a damaged sparse image: chunk 4 holds a CRC32 that the data before it do not have", error);
}

class Ext4 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mFiles.make()) GTEST_SKIP() << "mke2fs cannot make an image here";
        std::string error;
        auto bytes = fenkconfig::fileBytes(mFiles.open(), &error);
        ASSERT_NE(nullptr, bytes) << error;
        mImage = Ext4Image::open(std::move(bytes), &error);
        ASSERT_NE(nullptr, mImage) << error;
    }

    // Returns the entry at path, or one of type kNone with error when the lookup fails.
    ImageEntry at(const std::string& path, std::string* error) {
        ImageEntry entry;
        if (!mImage->lookUp(path, &entry, error)) entry.type = ImageEntry::Type::kNone;
        return entry;
    }

    TestImage mFiles;
    std::unique_ptr<Ext4Image> mImage;
};

// Only plain names, and no link followed on the way.
TEST_F(Ext4, LooksUpPlainPathsWithoutFollowingLinks) {
    std::string error;
    ImageEntry file = at("etc/a.ini", &error);
    ASSERT_EQ(ImageEntry::Type::kFile, file.type) << error;
    std::string bytes(file.size, '?');
    ASSERT_TRUE(mImage->read(file, 0, bytes.size(), bytes.data(), &error)) << error;
    EXPECT_EQ("[a]\n", bytes);
    EXPECT_FALSE(mImage->read(file, 1, bytes.size(), bytes.data(), &error));
    ImageEntry link = at("etc/link", &error);
    ASSERT_EQ(ImageEntry::Type::kLink, link.type) << error;
    std::string target(link.size, '?');
    ASSERT_TRUE(mImage->read(link, 0, target.size(), target.data(), &error)) << error;
    EXPECT_EQ("/etc/passwd", target);
    EXPECT_EQ(ImageEntry::Type::kDirectory, at("", &error).type);
    for (const char* none : {"nosuch", "etc/link/x", "etc/a.ini/x"}) {
        SCOPED_TRACE(none);
        ImageEntry entry;
        EXPECT_TRUE(mImage->lookUp(none, &entry, &error)) << error;
        EXPECT_EQ(ImageEntry::Type::kNone, entry.type);
    }
    for (const char* path : {"../a.ini", "etc/../etc/a.ini", "./etc", "etc/./a.ini", "etc/", "/etc", "etc//a.ini"}) {
        SCOPED_TRACE(path);
        ImageEntry entry;
        EXPECT_FALSE(mImage->lookUp(path, &entry, &error));
        EXPECT_EQ("not a path inside the image", error);
    }
}

TEST_F(Ext4, ListsADirectoryWithinTheMostAsked) {
    std::string error;
    ImageEntry etc = at("etc", &error);
    std::vector<std::string> names;
    ASSERT_TRUE(mImage->list(etc, 3, &names, &error)) << error;
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"a.ini", "link", "long"}), names);
    EXPECT_FALSE(mImage->list(etc, 2, &names, &error));
    EXPECT_EQ("a directory of more than 2 names", error);
}

// Entries land in the folder only; a link is made as it is, never followed on the way.
TEST(FolderEntries, PutsEntriesIntoTheFolderOnly) {
    TestImage files;
    if (!files.make()) GTEST_SKIP() << "mke2fs cannot make an image here";
    const std::string out = files.out();
    auto put = [&](const std::string& path, ImageEntry::Type type, uint64_t size, std::string text, std::string* error) {
        EntryAnswer entry;
        entry.type = type;
        entry.size = size;
        (type == ImageEntry::Type::kLink ? entry.target : entry.bytes) = std::move(text);
        return fenkconfig::putEntry(out, path, entry, error);
    };
    using Type = ImageEntry::Type;
    std::string error;
    ASSERT_TRUE(put("etc", Type::kDirectory, 0, "", &error)) << error;
    ASSERT_TRUE(put("etc/a.ini", Type::kFile, 4, "[a]\n", &error)) << error;
    ASSERT_TRUE(put("etc/link", Type::kLink, 11, "/etc/passwd", &error)) << error;
    ASSERT_TRUE(put("etc/out", Type::kLink, 6, "../../", &error)) << error;
    ASSERT_TRUE(put("etc/huge", Type::kFile, 100ull << 30, "", &error)) << error;
    for (Type odd : {Type::kDevice, Type::kFifo, Type::kSocket}) {
        std::string name = "etc/odd" + std::to_string(static_cast<int>(odd));
        ASSERT_TRUE(put(name, odd, 0, "", &error)) << error;
        EXPECT_TRUE(std::filesystem::is_fifo(out + "/" + name)) << name;
    }
    std::ifstream copied(out + "/etc/a.ini");
    std::string line;
    std::getline(copied, line);
    EXPECT_EQ("[a]", line);
    EXPECT_EQ("/etc/passwd", std::filesystem::read_symlink(out + "/etc/link").string());
    // A hole of its size, nothing of it written.
    struct stat st;
    ASSERT_EQ(0, stat((out + "/etc/huge").c_str(), &st));
    EXPECT_EQ(100ll << 30, st.st_size);
    EXPECT_LT(st.st_blocks, 8);
    // Put there again (another child was first): kept as it is.
    EXPECT_TRUE(put("etc/a.ini", Type::kFile, 3, "new", &error)) << error;
    EXPECT_EQ(4u, std::filesystem::file_size(out + "/etc/a.ini"));
    // Through a link, or by a path that is not a plain one: nothing is made anywhere.
    EXPECT_FALSE(put("etc/out/planted", Type::kFile, 1, "x", &error));
    EXPECT_FALSE(put("etc/link/planted", Type::kFile, 1, "x", &error));
    for (const char* path : {"../planted", "etc/../planted", "./planted", "etc//planted"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(put(path, Type::kFile, 1, "x", &error));
        EXPECT_EQ("not a path inside the image", error);
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(files.work())) {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("planted")) << entry.path();
    }
}

// A path noted absent is seen by every process after, under a name of its own; one too long to
// name, or that would name the folder or its parent, is not noted.
TEST(FolderEntries, AbsentPathsAreNotedForEveryProcess) {
    TestImage files;
    if (!files.make()) GTEST_SKIP() << "mke2fs cannot make an image here";
    std::string absent = files.out();
    fenkconfig::noteAbsent(absent, "etc/a%2Fb");
    EXPECT_TRUE(fenkconfig::isNotedAbsent(absent, "etc/a%2Fb"));
    EXPECT_FALSE(fenkconfig::isNotedAbsent(absent, "etc/a/b"));
    EXPECT_FALSE(fenkconfig::isNotedAbsent(absent, "etc"));
    pid_t pid = fork();
    if (pid == 0) {
        fenkconfig::noteAbsent(absent, "etc/a/b");
        _exit(fenkconfig::isNotedAbsent(absent, "etc/a%2Fb") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fenkconfig::isNotedAbsent(absent, "etc/a/b"));
    for (const std::string& unnamed : {std::string(200, 'x') + "/" + std::string(60, 'y'), std::string(".."),
                                       std::string(".")}) {
        fenkconfig::noteAbsent(absent, unnamed);
        EXPECT_FALSE(fenkconfig::isNotedAbsent(absent, unnamed)) << unnamed;
    }
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(absent), std::filesystem::directory_iterator()));
}

// A tree of partitions alone boots on one empty folder made before the children: a child that
// made its own would leave it in the run's folder, since it ends with _exit.
TEST(PrivateFolder, ChildrenShareTheEmptyFolderMadeBeforeThem) {
    std::string error;
    std::string empty = fenkconfig::emptyPrivateFolder(&error);
    ASSERT_FALSE(empty.empty()) << error;
    EXPECT_EQ(empty, fenkconfig::emptyPrivateFolder(&error));
    pid_t pid = fork();
    if (pid == 0) _exit(fenkconfig::emptyPrivateFolder(&error) == empty ? 0 : 1);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::path run = std::filesystem::path(empty).parent_path();
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(run), {}));
    EXPECT_TRUE(std::filesystem::is_empty(empty));
    // Read-only, so that no child changes what the others see.
    struct stat st;
    ASSERT_EQ(0, stat(empty.c_str(), &st));
    EXPECT_EQ(0500u, st.st_mode & 0777);
    // Another descriptor's path whose number starts with the folder's is not the folder's.
    EXPECT_EQ(run.string() + "0/x", fenkconfig::programPath(run.string() + "0/x"));
    std::string named = fenkconfig::programPath(empty);
    fenkconfig::removePrivateFolder();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(named).parent_path()));
    // Made anew for a run that follows.
    std::string next = fenkconfig::emptyPrivateFolder(&error);
    EXPECT_FALSE(next.empty()) << error;
    EXPECT_NE(named, fenkconfig::programPath(next));
    fenkconfig::removePrivateFolder();
}

}  // namespace
