// Zips written at test time with python3's zipfile (and deflate data with zlib): entries read in
// place at any offset, stored and deflated, a zip inside a zip, a target-files package's folder
// as a file system, and archives that are hostile or damaged.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <android-base/file.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include "ImageTestSupport.h"
#include "SuperImageWriter.h"
#include "device/images/ImageBytes.h"
#include "device/images/ImageFile.h"
#include "device/images/InflatedBytes.h"
#include "device/images/SuperImage.h"
#include "device/images/ZipArchive.h"
#include "device/images/ZipFolder.h"

namespace {

using fenkconfig::ImageBytes;
using fenkconfig::ImageEntry;
using fenktest::bytesOf;
using fenktest::etcOf;
using fenktest::readAll;
using fenkconfig::InflatedBytes;
using fenkconfig::InflateLimit;
using fenkconfig::ZipArchive;
using fenkconfig::ZipEntry;
using fenkconfig::ZipFolder;

// Text that deflates about four to one, in many blocks: words drawn at random.
std::string words(size_t size, unsigned seed) {
    static const char* const kWords[] = {"vendor ", "fenk ", "config ", "camera_hdr ", "1\n", "[face_unlock]\n",
                                         "max_fps=60 ", "sku ", "0x3f ", "region "};
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size) out += kWords[random() % 10] + std::to_string(random() % 1000);
    out.resize(size);
    return out;
}

std::string rawDeflate(const std::string& data) {
    z_stream stream = {};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Kills this process on any later attempt to open a file or look at one by its name, or to ask
// for random bytes: what the confined reader may not do. A test's filter, for the build's own
// architecture. Returns false when it cannot be installed.
bool forbidFiles() {
    std::vector<int> forbidden = {__NR_openat, __NR_newfstatat, __NR_statx, __NR_faccessat, __NR_readlinkat,
                                  __NR_getrandom};
#ifdef __NR_open
    forbidden.insert(forbidden.end(), {__NR_open, __NR_stat, __NR_lstat, __NR_access, __NR_readlink});
#endif
    std::vector<sock_filter> program = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (int number : forbidden) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

uint32_t crcOf(const std::string& data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A folder of its own for each test, for python3 and the images.
class ZipTest : public ::testing::Test {
protected:
    // Returns the zip that python3's zipfile writes with the lines of code, run in the test's
    // folder, the archive open as z, zipfile imported; ZipInfo is zipfile's, and
    // link(name, target) writes a link entry.
    std::string pythonZip(const std::string& code) {
        std::string script = mWork + "/make.py";
        std::string zip = mWork + "/made.zip";
        std::string text =
                "import sys, warnings, zipfile\n"
                "from zipfile import ZipInfo\n"
                "warnings.simplefilter('ignore')\n"
                "def link(name, target):\n"
                "    info = ZipInfo(name)\n"
                "    info.create_system = 3\n"
                "    info.external_attr = 0o120777 << 16\n"
                "    z.writestr(info, target)\n"
                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
        for (size_t begin = 0; begin < code.size();) {
            size_t end = code.find('\n', begin);
            if (end == std::string::npos) end = code.size();
            text += "    " + code.substr(begin, end - begin) + "\n";
            begin = end + 1;
        }
        if (!android::base::WriteStringToFile(text, script)) abort();
        if (system(("cd '" + mWork + "' && python3 '" + script + "' '" + zip + "'").c_str()) != 0) {
            ADD_FAILURE() << "python3 cannot write the zip:\n" << text;
            return std::string();
        }
        std::string bytes;
        if (!android::base::ReadFileToString(zip, &bytes)) abort();
        return bytes;
    }

    std::unique_ptr<ZipArchive> openZip(const std::string& bytes, std::string* error) {
        return ZipArchive::open(bytesOf(bytes), error);
    }

    fenktest::WorkFolder mFolder;
    const std::string mWork = mFolder.path();
};

// Changes the sizes and CRC-32 that zip gives entry name, in its local and central headers.
void patchEntry(std::string* zip, const std::string& name, uint32_t size, uint32_t crc) {
    for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
        bool central = signature[2] == 1;
        size_t nameAt = central ? 46 : 30;
        for (size_t at = zip->find(signature); at != std::string::npos; at = zip->find(signature, at + 1)) {
            if (zip->compare(at + nameAt, name.size(), name) != 0) continue;
            zip->replace(at + (central ? 16 : 14), 4, std::string(reinterpret_cast<const char*>(&crc), 4));
            zip->replace(at + (central ? 24 : 22), 4, std::string(reinterpret_cast<const char*>(&size), 4));
        }
    }
}

TEST_F(ZipTest, EntriesAreListedAndReadInPlace) {
    const std::string deflated = words(100000, 1);
    android::base::WriteStringToFile(deflated, mWork + "/deflated.txt");
    std::string zip = pythonZip("z.write('deflated.txt', 'etc/deflated.txt')\n"
                                "z.writestr('etc/stored.txt', 'stored\\n', zipfile.ZIP_STORED)\n"
                                "z.writestr('lib/', '')\n"
                                "link('etc/link', '../etc/stored.txt')\n"
                                "z.writestr('etc/empty', '', zipfile.ZIP_STORED)");
    std::string error;
    auto archive = openZip(zip, &error);
    ASSERT_NE(nullptr, archive) << error;
    struct Expected {
        std::string name;
        ImageEntry::Type type;
        uint64_t size;
        uint16_t method;
    };
    const std::vector<Expected> expected = {{"etc/deflated.txt", ImageEntry::Type::kFile, deflated.size(), 8},
                                            {"etc/stored.txt", ImageEntry::Type::kFile, 7, 0},
                                            {"lib", ImageEntry::Type::kDirectory, 0, 8},
                                            {"etc/link", ImageEntry::Type::kLink, 17, 0},
                                            {"etc/empty", ImageEntry::Type::kFile, 0, 0}};
    ASSERT_EQ(expected.size(), archive->entries().size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ZipEntry& entry = archive->entries()[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, entry.name);
        EXPECT_EQ(expected[i].type, entry.type);
        EXPECT_EQ(expected[i].size, entry.size);
        EXPECT_EQ(expected[i].method, entry.method);
        EXPECT_EQ(&entry, archive->find(expected[i].name));
    }
    EXPECT_EQ(nullptr, archive->find("lib/"));
    std::string part(10, '?');
    ASSERT_TRUE(archive->read(archive->entries()[0], 50000, &part[0], part.size(), &error)) << error;
    EXPECT_EQ(deflated.substr(50000, 10), part);
    ASSERT_TRUE(archive->read(archive->entries()[1], 1, &part[0], 6, &error)) << error;
    EXPECT_EQ("tored\n", part.substr(0, 6));
    EXPECT_FALSE(archive->read(archive->entries()[1], 2, &part[0], 6, &error));
    EXPECT_EQ("a read past its end", error);
    EXPECT_EQ("../etc/stored.txt", readAll(*archive->bytes(archive->entries()[3], &error)));
    EXPECT_EQ(deflated, readAll(*archive->bytes(archive->entries()[0], &error)));
    EXPECT_TRUE(archive->read(archive->entries()[4], 0, &part[0], 0, &error)) << error;
    EXPECT_EQ("", readAll(*archive->bytes(archive->entries()[4], &error)));
}

// Names that leave the archive, or that two entries share, refuse the archive.
TEST_F(ZipTest, NamesOutsideTheArchiveOrHeldTwiceAreRefused) {
    struct Case {
        std::string code;
        std::string error;
    };
    const std::vector<Case> cases = {
            {"z.writestr('VENDOR/../../etc/passwd', 'x')",
             "entry 0 is named 'VENDOR/../../etc/passwd', which is not a path inside the archive"},
            {"z.writestr('a', 'x')\nz.writestr(ZipInfo('/etc/passwd'), 'x')",
             "entry 1 is named '/etc/passwd', which is not a path inside the archive"},
            {"z.writestr(ZipInfo('./a'), 'x')", "entry 0 is named './a', which is not a path inside the archive"},
            {"z.writestr(ZipInfo('a//b'), 'x')", "entry 0 is named 'a//b', which is not a path inside the archive"},
            {"z.writestr(ZipInfo('..'), 'x')", "entry 0 is named '..', which is not a path inside the archive"},
            {"z.writestr(ZipInfo('/'), '')", "entry 0 is named '/', which is not a path inside the archive"},
            {"z.writestr('VENDOR/a', 'x')\nz.writestr('VENDOR/a', 'y')", "two entries are named VENDOR/a"},
            {"z.writestr('VENDOR/', '')\nz.writestr('VENDOR', 'y')", "two entries are named VENDOR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string error;
        EXPECT_EQ(nullptr, openZip(pythonZip(c.code), &error));
        EXPECT_EQ(c.error, error);
    }
}

// A reader never inflates past what an entry says it holds, and an entry that says more than
// deflate can give is refused before anything is inflated.
TEST_F(ZipTest, AZipBombInflatesNoMoreThanItSays) {
    std::string bomb = pythonZip("z.writestr('bomb', bytes(64 << 20))");
    std::string error;
    auto archive = openZip(bomb, &error);
    ASSERT_NE(nullptr, archive) << error;
    const ZipEntry& whole = archive->entries()[0];
    EXPECT_LT(whole.compressedSize, whole.size / 1000);
    const uint32_t crc = whole.crc;
    // Saying 1 MiB: read to its end, it gives one byte more and stops.
    std::string saysLess = bomb;
    patchEntry(&saysLess, "bomb", 1 << 20, crc);
    archive = openZip(saysLess, &error);
    ASSERT_NE(nullptr, archive) << error;
    std::string last(1, '?');
    EXPECT_FALSE(archive->read(archive->entries()[0], (1 << 20) - 1, &last[0], 1, &error));
    EXPECT_EQ("it inflates to more bytes than its size", error);
    // Saying 4 GiB from its 64 KiB: more than deflate gives.
    std::string saysMore = bomb;
    patchEntry(&saysMore, "bomb", 0xfffffff0, crc);
    archive = openZip(saysMore, &error);
    ASSERT_NE(nullptr, archive) << error;
    EXPECT_EQ(nullptr, archive->bytes(archive->entries()[0], &error));
    EXPECT_EQ("it says it inflates " + std::to_string(archive->entries()[0].compressedSize) +
                      " bytes to 4294967280, more than deflate gives",
              error);
}

// A central directory larger than any package holds is refused before libzip keeps it: here
// 65,000 entries with names of 240 bytes.
TEST_F(ZipTest, ACentralDirectoryPast16MiBIsRefused) {
    auto le = [](uint32_t value, int bytes) { return std::string(reinterpret_cast<const char*>(&value), bytes); };
    const uint32_t count = 65000;
    std::string directory;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name = std::to_string(i);
        name.resize(240, 'x');
        directory += std::string("PK\x01\x02", 4) + le(20, 2) + le(20, 2) + std::string(16, '\0') + le(0, 4) +
                     le(240, 2) + std::string(12, '\0') + le(0, 4) + name;
    }
    std::string zip = directory + std::string("PK\x05\x06", 4) + std::string(4, '\0') + le(count, 2) + le(count, 2) +
                      le(static_cast<uint32_t>(directory.size()), 4) + le(0, 4) + le(0, 2);
    std::string error;
    EXPECT_EQ(nullptr, openZip(zip, &error));
    EXPECT_EQ("its central directory passes 16 MiB", error);
    EXPECT_EQ(nullptr, openZip(std::string(100, 'x'), &error));
    EXPECT_EQ("it is not a zip archive", error);
}

// A damaged entry is an error when it is read: a stored one on its first read, a deflated one
// once inflating it reaches its end, here on the first read too, as its first span is all of it.
TEST_F(ZipTest, ADamagedEntryIsAnErrorWhenRead) {
    const std::string text = words(100000, 2);
    android::base::WriteStringToFile(text, mWork + "/text");
    std::string zip = pythonZip("z.write('text', 'stored', zipfile.ZIP_STORED)\n"
                                "z.write('text', 'deflated')\n"
                                "z.writestr('bzip2', 'x', zipfile.ZIP_BZIP2)");
    patchEntry(&zip, "deflated", static_cast<uint32_t>(text.size()), crcOf(text) ^ 1);
    size_t stored = zip.find(text);
    zip[stored + 100] ^= 1;
    std::string error;
    auto archive = openZip(zip, &error);
    ASSERT_NE(nullptr, archive) << error;
    std::string out(10, '?');
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(archive->entries()[i].name);
        EXPECT_FALSE(archive->read(archive->entries()[i], 0, &out[0], out.size(), &error));
        EXPECT_EQ("its CRC-32 does not match its data", error);
    }
    EXPECT_EQ(nullptr, archive->bytes(archive->entries()[2], &error));
    EXPECT_EQ("it is compressed by method 12, not deflate", error);
}

// Deflated data read at any offset, in any order, give what they inflate to: more of them
// than the spans kept inflated hold, so that reads inflate again from the checkpoint before them.
TEST(InflatedBytes, ReadsAtAnyOffsetGiveTheInflatedBytes) {
    const std::string data = words(24 << 20, 3);
    InflateLimit limit(1ull << 40);
    InflatedBytes bytes(bytesOf(rawDeflate(data)), data.size(), crcOf(data), limit);
    std::mt19937 random(4);
    std::string error;
    for (int i = 0; i < 200; ++i) {
        uint64_t offset = random() % data.size();
        size_t count = std::min<size_t>(random() % 100000, data.size() - offset);
        std::string out(count, '?');
        ASSERT_TRUE(bytes.read(offset, &out[0], count, &error)) << error;
        ASSERT_EQ(data.substr(offset, count), out) << offset << " " << count;
    }
    EXPECT_EQ(data, readAll(bytes));
    // Back to the start, then once more to the end: the CRC-32 is checked once, and holds.
    EXPECT_EQ(data, readAll(bytes));
    char past;
    EXPECT_FALSE(bytes.read(data.size(), &past, 1, &error));
    EXPECT_EQ("a read past its end", error);
}

TEST(InflatedBytes, DamagedDataAreAnError) {
    const std::string data = words(300000, 5);
    const std::string deflated = rawDeflate(data);
    struct Case {
        const char* what;
        std::string deflated;
        uint64_t size;
        uint32_t crc;
        std::string error;
    };
    std::string flipped = deflated;
    flipped[deflated.size() / 2] ^= 0x55;
    const std::vector<Case> cases = {
            {"cut short", deflated.substr(0, deflated.size() / 2), data.size(), crcOf(data),
             "its deflated data end before its size"},
            {"saying more", deflated, data.size() + 1, crcOf(data), "it inflates to fewer bytes than its size"},
            {"saying less", deflated, data.size() - 1, crcOf(data), "it inflates to more bytes than its size"},
            {"another CRC-32", deflated, data.size(), crcOf(data) + 1, "its CRC-32 does not match its data"},
            {"not deflate data", std::string(1000, '\xff'), data.size(), crcOf(data), "its deflated data are damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InflateLimit limit(1ull << 40);
        InflatedBytes bytes(bytesOf(c.deflated), c.size, c.crc, limit);
        std::string all(c.size, '?');
        std::string error;
        EXPECT_FALSE(bytes.read(0, &all[0], all.size(), &error));
        EXPECT_EQ(c.error, error);
        // Once found, every later read fails.
        EXPECT_FALSE(bytes.read(0, &all[0], 1, &error));
        EXPECT_EQ(c.error, error);
    }
    // A bit turned over somewhere in the middle: damaged data, or the CRC-32 tells.
    InflateLimit limit(1ull << 40);
    InflatedBytes bytes(bytesOf(flipped), data.size(), crcOf(data), limit);
    std::string all(data.size(), '?');
    EXPECT_FALSE(bytes.read(0, &all[0], all.size()));
}

// What a limit allows is shared by every reader that counts against it.
TEST(InflatedBytes, ALimitStopsInflating) {
    const std::string data = words(3 << 20, 6);
    const std::string deflated = rawDeflate(data);
    InflateLimit limit(8 << 20);
    std::string error;
    for (int reader = 0; reader < 3; ++reader) {
        InflatedBytes bytes(bytesOf(deflated), data.size(), crcOf(data), limit);
        std::string all(data.size(), '?');
        bool read = bytes.read(0, &all[0], all.size(), &error);
        EXPECT_EQ(reader < 2, read) << reader;
    }
    EXPECT_EQ("it inflates more than the 8 MiB that a run may inflate", error);
}

class ZipOfImages : public ZipTest {
protected:
    void SetUp() override {
        mVendor = fenktest::ext4ImageOf(mWork, "vendor");
        if (mVendor.empty()) GTEST_SKIP() << "mke2fs cannot make an image here";
    }

    std::string mVendor;
};

// An image stored or deflated in a zip is the image, byte for byte, and reads as one.
TEST_F(ZipOfImages, AnImageInAZipIsReadWhereItLies) {
    std::string zip = pythonZip("z.write('vendor.img', 'IMAGES/vendor.img', zipfile.ZIP_STORED)\n"
                                "z.write('vendor.img', 'IMAGES/deflated.img')");
    std::string error;
    auto archive = openZip(zip, &error);
    ASSERT_NE(nullptr, archive) << error;
    for (const char* name : {"IMAGES/vendor.img", "IMAGES/deflated.img"}) {
        SCOPED_TRACE(name);
        auto bytes = archive->bytes(*archive->find(name), &error);
        ASSERT_NE(nullptr, bytes) << error;
        EXPECT_EQ(mVendor, readAll(*bytes));
        EXPECT_EQ(std::vector<std::string>{"fenk_config.ini"}, etcOf(bytes));
    }
}

// A zip inside a zip, stored or deflated, as factory packages nest them: each read goes down
// through every layer to the file.
TEST_F(ZipOfImages, AZipInsideAZipIsReadWhereItLies) {
    std::string inner = pythonZip("z.write('vendor.img', 'vendor.img')\n"
                                  "z.writestr('other.txt', 'x' * 10000)");
    android::base::WriteStringToFile(inner, mWork + "/inner.zip");
    std::string outer = pythonZip("z.writestr('README', 'factory')\n"
                                  "z.write('inner.zip', 'image-stored.zip', zipfile.ZIP_STORED)\n"
                                  "z.write('inner.zip', 'image-deflated.zip')");
    std::string error;
    std::shared_ptr<const ZipArchive> archive = openZip(outer, &error);
    ASSERT_NE(nullptr, archive) << error;
    for (const char* name : {"image-stored.zip", "image-deflated.zip"}) {
        SCOPED_TRACE(name);
        auto innerBytes = archive->bytes(*archive->find(name), &error);
        ASSERT_NE(nullptr, innerBytes) << error;
        ASSERT_TRUE(ZipArchive::isZip(*innerBytes));
        std::shared_ptr<const ZipArchive> nested = ZipArchive::open(innerBytes, &error);
        ASSERT_NE(nullptr, nested) << error;
        auto vendor = nested->bytes(*nested->find("vendor.img"), &error);
        ASSERT_NE(nullptr, vendor) << error;
        EXPECT_EQ(mVendor, readAll(*vendor));
        EXPECT_EQ(std::vector<std::string>{"fenk_config.ini"}, etcOf(vendor));
    }
}

// A super image deflated in a zip, read through every layer in a process that may open no file
// once it has the zip's bytes: neither libzip, zlib, nettle nor libext2fs opens one.
TEST_F(ZipOfImages, ReadersOpenNoFileOnceConfined) {
    fenktest::SuperLayout layout = fenktest::layOut({"main_a"}, {{"vendor_a", 0, mVendor}});
    android::base::WriteStringToFile(fenktest::superImageOf(layout), mWork + "/super.img");
    std::shared_ptr<const ImageBytes> zip = bytesOf(pythonZip("z.write('super.img', 'IMAGES/super.img')"));
    pid_t pid = fork();
    if (pid == 0) {
        ZipArchive::prepareToBeConfined();
        if (!forbidFiles()) _exit(2);
        std::string error;
        auto archive = ZipArchive::open(zip, &error);
        if (archive == nullptr) _exit(3);
        auto superBytes = archive->bytes(*archive->find("IMAGES/super.img"), &error);
        auto super = fenkconfig::SuperImage::open(superBytes, 0, &error);
        if (super == nullptr) _exit(3);
        auto vendor = super->bytes(*super->find("vendor_a"));
        if (readAll(*vendor) != mVendor) _exit(4);
        _exit(etcOf(vendor) == std::vector<std::string>{"fenk_config.ini"} ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// A target-files package's VENDOR/ as the vendor partition: its files, the directories that
// names imply, and its links as the package records them.
TEST_F(ZipTest, AFolderOfATargetFilesPackageIsAFileSystem) {
    std::string zip = pythonZip("z.writestr('META/misc_info.txt', 'use_dynamic_partitions=true\\n')\n"
                                "z.writestr('VENDOR/', '')\n"
                                "z.writestr('VENDOR/etc/fenk_config.ini', '[camera]\\n')\n"
                                "z.writestr('VENDOR/build.prop', 'ro.vendor.x=1\\n', zipfile.ZIP_STORED)\n"
                                "link('VENDOR/etc/fenk_config_pro.ini', 'fenk_config.ini')\n"
                                "z.writestr('VENDOR/lib/', '')\n"
                                "z.writestr('VENDORX/etc/fenk_config.ini', 'no')\n"
                                "z.writestr('SYSTEM/build.prop', 'ro.system=1\\n')");
    std::string error;
    std::shared_ptr<const ZipArchive> archive = openZip(zip, &error);
    ASSERT_NE(nullptr, archive) << error;
    auto vendor = ZipFolder::open(archive, "VENDOR", &error);
    ASSERT_NE(nullptr, vendor) << error;
    auto lookUp = [&](const std::string& path) {
        ImageEntry entry;
        EXPECT_TRUE(vendor->lookUp(path, &entry, &error)) << error;
        return entry;
    };
    auto names = [&](const std::string& path) {
        std::vector<std::string> found;
        EXPECT_TRUE(vendor->list(lookUp(path), 100, &found, &error)) << error;
        return found;
    };
    auto content = [&](const std::string& path) {
        ImageEntry entry = lookUp(path);
        std::string out(entry.size, '?');
        EXPECT_TRUE(vendor->read(entry, 0, out.size(), &out[0], &error)) << error;
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"etc", "build.prop", "lib"}), names(""));
    EXPECT_EQ((std::vector<std::string>{"fenk_config.ini", "fenk_config_pro.ini"}), names("etc"));
    EXPECT_TRUE(names("lib").empty());
    EXPECT_EQ(ImageEntry::Type::kDirectory, lookUp("etc").type);
    EXPECT_EQ(ImageEntry::Type::kLink, lookUp("etc/fenk_config_pro.ini").type);
    EXPECT_EQ("fenk_config.ini", content("etc/fenk_config_pro.ini"));
    EXPECT_EQ("[camera]\n", content("etc/fenk_config.ini"));
    EXPECT_EQ("ro.vendor.x=1\n", content("build.prop"));
    // Nothing is found through a link, above the folder or beside it.
    for (const char* path : {"etc/fenk_config_pro.ini/x", "../SYSTEM/build.prop", "etc/../build.prop", "nosuch",
                             "X/etc/fenk_config.ini"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ImageEntry::Type::kNone, lookUp(path).type);
    }
    std::vector<std::string> found;
    EXPECT_FALSE(vendor->list(lookUp("etc"), 1, &found, &error));
    EXPECT_EQ("VENDOR/etc holds more than 1 names", error);
    EXPECT_FALSE(vendor->list(lookUp("build.prop"), 100, &found, &error));
    EXPECT_EQ("not a folder", error);
    char byte;
    EXPECT_FALSE(vendor->read(lookUp("etc"), 0, 1, &byte, &error));
    EXPECT_EQ("VENDOR/etc: not a file", error);
    EXPECT_FALSE(vendor->read(lookUp("build.prop"), 14, 1, &byte, &error));
    EXPECT_EQ("VENDOR/build.prop: a read past its end", error);
    // The whole archive, and a folder that is not there.
    auto all = ZipFolder::open(archive, "", &error);
    ASSERT_NE(nullptr, all) << error;
    ImageEntry entry;
    EXPECT_TRUE(all->lookUp("SYSTEM/build.prop", &entry, &error));
    EXPECT_EQ(ImageEntry::Type::kFile, entry.type);
    auto odm = ZipFolder::open(archive, "ODM", &error);
    ASSERT_NE(nullptr, odm) << error;
    EXPECT_TRUE(odm->list(ImageEntry{ImageEntry::Type::kDirectory, 0, 0}, 10, &found, &error));
}

TEST_F(ZipTest, AFolderThatDoesNotAddUpIsAnError) {
    struct Case {
        std::string code;
        std::string folder;
        std::string error;
    };
    const std::vector<Case> cases = {
            {"z.writestr('VENDOR/etc', 'x')\nz.writestr('VENDOR/etc/a', 'x')", "VENDOR",
             "VENDOR/etc is both a file and a folder"},
            {"z.writestr('VENDOR/etc/a', 'x')\nz.writestr('VENDOR/etc', 'x')", "VENDOR",
             "VENDOR/etc is both a file and a folder"},
            {"z.writestr('VENDOR/etc/a/b', 'x')\nlink('VENDOR/etc', '/x')", "VENDOR",
             "VENDOR/etc is both a file and a folder"},
            {"z.writestr('VENDOR', 'x')", "VENDOR", "VENDOR is not a folder"},
            // Names 32,000 folders deep, each in a folder of its own.
            {"for i in range(40): z.writestr(str(i) + '/a' * 32000, '')", "",
             "it holds more than 1048576 names under its root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string error;
        std::shared_ptr<const ZipArchive> archive = openZip(pythonZip(c.code), &error);
        ASSERT_NE(nullptr, archive) << error;
        EXPECT_EQ(nullptr, ZipFolder::open(archive, c.folder, &error));
        EXPECT_EQ(c.error, error);
    }
    // A link target as long as PATH_MAX is refused when it is read.
    std::string error;
    std::shared_ptr<const ZipArchive> archive = openZip(pythonZip("link('VENDOR/long', 'x' * 4096)"), &error);
    ASSERT_NE(nullptr, archive) << error;
    auto vendor = ZipFolder::open(archive, "VENDOR", &error);
    ImageEntry entry;
    ASSERT_TRUE(vendor->lookUp("long", &entry, &error));
    std::string target(entry.size, '?');
    EXPECT_FALSE(vendor->read(entry, 0, target.size(), &target[0], &error));
    EXPECT_EQ("VENDOR/long: a link target of 4096 bytes", error);
}

}  // namespace

namespace {

// Returns each file system of the package as "NAME LABEL", or why it cannot be read.
std::vector<std::string> heldBy(const std::string& package) {
    std::vector<fenkconfig::NamedFileSystem> held;
    std::vector<std::string> notes;
    std::string error;
    if (!fenkconfig::openImageFile(bytesOf(package), 0, &held, &notes, &error)) return {error};
    std::vector<std::string> names;
    for (const auto& fs : held) names.push_back(fs.name + " " + fs.label);
    return names;
}

}  // namespace

// A package's file systems, each named where it lies: its upper-case folders first, then images
// and what the super images and zips among them hold; what is no file system is listed as one that says why.
TEST_F(ZipOfImages, APackageNamesEachFileSystemWhereItLies) {
    fenktest::SuperLayout layout = fenktest::layOut({"main_a", "main_b"}, {{"vendor_a", 0, mVendor}}, 65536, 4096);
    layout.partitions.push_back({"vendor_b", 1, 1, 0, 1});
    ASSERT_TRUE(android::base::WriteStringToFile(fenktest::superImageOf(layout), mWork + "/super.img"));
    std::string zip = pythonZip("z.write('vendor.img', 'IMAGES/vendor.img')\n"
                                "z.writestr('IMAGES/boot.img', 'ANDROID!' * 100)\n"
                                "z.write('super.img', 'IMAGES/super.img')\n"
                                "z.writestr('VENDOR/etc/fenk_config.ini', '[vendor]')\n"
                                "z.writestr('META/misc_info.txt', '')\n"
                                "z.writestr('vendor/etc/x', 'not upper-case: no partition folder')");
    EXPECT_EQ((std::vector<std::string>{"IMAGES folder", "VENDOR folder", "META folder", "IMAGES/vendor.img ext4",
                                        "IMAGES/boot.img unreadable", "IMAGES/super.img:vendor_a ext4",
                                        "IMAGES/super.img:vendor_b unreadable"}),
              heldBy(zip));

    std::vector<fenkconfig::NamedFileSystem> held;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(fenkconfig::openImageFile(bytesOf(zip), 0, &held, &notes, &error)) << error;
    EXPECT_TRUE(notes.empty());
    ImageEntry entry;
    EXPECT_FALSE(held[4].image->lookUp("etc", &entry, &error));
    EXPECT_EQ("not an ext4, EROFS or super image, raw or sparse, nor a zip", error);
    EXPECT_FALSE(held[6].image->lookUp("etc", &entry, &error));
    EXPECT_EQ("it is empty", error);
}

// A super image in a zip whose geometry's first copy is damaged is read through the backup, and
// the note says where the damage lies; both slots read the one geometry, so it is noted once.
TEST_F(ZipOfImages, ADamagedCopyInsideAPackageIsNotedWhereItLies) {
    fenktest::SuperLayout layout = fenktest::layOut({"main_a", "main_b"}, {{"vendor_a", 0, mVendor}}, 65536, 4096);
    layout.partitions.push_back({"vendor_b", 1, 1, 0, 1});
    std::string super = fenktest::superImageOf(layout);
    super[4096 + 44] ^= 0x01;
    ASSERT_TRUE(android::base::WriteStringToFile(super, mWork + "/super.img"));
    std::string zip = pythonZip("z.write('super.img', 'IMAGES/super.img')\n");
    std::vector<fenkconfig::NamedFileSystem> held;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(fenkconfig::openImageFile(bytesOf(zip), 0, &held, &notes, &error)) << error;
    EXPECT_EQ(std::vector<std::string>{"IMAGES/super.img: its geometry's checksum does not match; its backup is read"},
              notes);
}

// Nesting is bounded, and a package must hold something to read; a damaged package inside one
// is an error that names where it lies.
TEST_F(ZipTest, PackagesThatHoldNothingToReadAreAnError) {
    std::string nested = pythonZip("z.writestr('IMAGES/x.img', '')");
    for (int depth = 0; depth < 4; ++depth) {
        android::base::WriteStringToFile(nested, mWork + "/nested.zip");
        nested = pythonZip("z.write('nested.zip', 'inner.zip')");
    }
    EXPECT_EQ(std::vector<std::string>{"inner.zip: inner.zip: inner.zip: inner.zip: packages nested more than 4 deep"},
              heldBy(nested));
    EXPECT_EQ(std::vector<std::string>{"a zip of no partition folders or images"},
              heldBy(pythonZip("z.writestr('README', 'x')")));
    android::base::WriteStringToFile("PK\x03\x04 damaged", mWork + "/bad.zip");
    std::vector<std::string> held = heldBy(pythonZip("z.write('bad.zip', 'image-x.zip')"));
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ(0u, held[0].find("image-x.zip: ")) << held[0];
}
