// Device paths in a host device tree: links followed inside it and never out of
// it, the partition fallbacks of build outputs, partitions taken out on demand,
// and files the reader is never handed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <iniparser.h>

namespace {

namespace fs = std::filesystem;
using android::FeatureConfigStore;
using android::host::Partition;
using android::host::HostDevice;
using Layer = FeatureConfigStore::Layer;

// The path the store loads its kBase layer from. Tests put a file, a link, a pipe or a directory
// there to see what the store makes of it.
constexpr const char* kBase = "/vendor/etc/fenk_config.ini";
// Mostly filler where only the path matters. Where the content counts, max = 4 differs from the
// "1" passed as default, so getting "4" shows that the file was read.
constexpr const char* kReal = "[camera]\nmax = 4\n";

// Collects what the device root reports while it lives.
class Reports {
public:
    // The sink holds this object's address, so a Reports must not be copied or moved while
    // messages can arrive.
    Reports() {
        android::host::setReportSink([this](const std::string& message) { mMessages.push_back(message); });
    }
    // Puts an empty sink in place before mMessages is destroyed; otherwise a later report would
    // write into a dead vector.
    ~Reports() { android::host::setReportSink({}); }
    const std::vector<std::string>& messages() const { return mMessages; }

private:
    std::vector<std::string> mMessages;
};

// A folder beside the device tree, so that links can point out of the tree at it.
class Outside {
public:
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer,
    // and pattern holds the real path afterwards.
    Outside() {
        std::string pattern = (fs::temp_directory_path() / "fenkoutside.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        mPath = pattern;
    }
    ~Outside() {
        // With an error_code, remove_all reports a failed removal through it instead of throwing
        // out of the destructor.
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// The target goes into the link as written and need not exist. An absolute target such as
// /vendor/etc/real.ini is a device path: the host itself would look for it outside the tree.
// devicePath must start with "/", since it is appended to the root, and nothing may exist there
// yet, or create_symlink throws.
void link(const HostDevice& device, const std::string& devicePath, const std::string& target) {
    fs::path path = device.root() + devicePath;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
}

void makeDirectory(const HostDevice& device, const std::string& devicePath) {
    fs::create_directories(device.root() + devicePath);
}

// The file in the tree that a device path resolves to, relative to the tree; "" when nothing.
std::string resolved(const HostDevice& device, const std::string& devicePath) {
    // Checks both lookups against each other on the way. They agree for files of the root tree;
    // for a file from a partition image treeFile gives the image's name and devicePath the host
    // copy, so this helper does not suit those.
    std::string file = android::host::treeFile(devicePath);
    if (file.empty()) return file;
    EXPECT_EQ(android::host::devicePath(devicePath.c_str()), file);
    // The "/" belongs to the comparison: with the root /tmp/a, a file /tmp/ab/x would otherwise
    // pass as being inside.
    EXPECT_EQ(file.compare(0, device.root().size() + 1, device.root() + "/"), 0) << file;
    // With the root /tmp/t, /tmp/t/vendor/etc/real.ini becomes vendor/etc/real.ini: the root's six
    // characters and the slash are dropped.
    return file.substr(device.root().size() + 1);
}

// A reader that blocked on a pipe would hang the test; this ends it instead.
class Deadline {
public:
    // SIGALRM is left at its default action, so after 30 seconds the whole test process ends, not
    // just one test. A process has one alarm, so two Deadlines must not overlap; in a loop each
    // round starts a new one.
    Deadline() { alarm(30); }
    ~Deadline() { alarm(0); }
};

// The same content lies in three directories, so a wrong turn still finds a file and only the
// resolved path tells them apart. For the dot-dot case, /vendor/etc/deep leads to
// /system/etc/deep, ".." gives /system/etc, and the result is system/etc/real.ini; dropping
// "deep/.." from the text first would give vendor/etc/real.ini, which exists too.
TEST(DeviceTree, LinksAreFollowedInsideTheTree) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // device path, target
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
            {"absolute link to a file", {{kBase, "/vendor/etc/real.ini"}}, kBase, "vendor/etc/real.ini"},
            {"relative link to a file", {{kBase, "real.ini"}}, kBase, "vendor/etc/real.ini"},
            {"relative link up and down", {{kBase, "../../vendor/etc/real.ini"}}, kBase,
             "vendor/etc/real.ini"},
            {"absolute link to a directory", {{"/oem", "/system/vendor"}}, "/oem/etc/real.ini",
             "system/vendor/etc/real.ini"},
            {"relative link to a directory", {{"/oem", "system/vendor"}}, "/oem/etc/real.ini",
             "system/vendor/etc/real.ini"},
            {"link to a link", {{kBase, "second.ini"}, {"/vendor/etc/second.ini", "/vendor/etc/real.ini"}},
             kBase, "vendor/etc/real.ini"},
            // ".." after a link climbs from where the link leads, as on the device.
            {"dot-dot after a link", {{"/vendor/etc/deep", "/system/etc/deep"}},
             "/vendor/etc/deep/../real.ini", "system/etc/real.ini"},
            {"dot-dot above the root in the path itself", {}, "/../../vendor/etc/real.ini",
             "vendor/etc/real.ini"},
            {"a directory", {}, "/vendor/etc", "vendor/etc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDevice device;
        Reports reports;
        device.write("/vendor/etc/real.ini", kReal);
        device.write("/system/vendor/etc/real.ini", kReal);
        device.write("/system/etc/real.ini", kReal);
        // The link in the dot-dot case needs a real directory to lead to before ".." can climb out
        // of it.
        makeDirectory(device, "/system/etc/deep");
        for (const auto& [path, target] : c.links) link(device, path, target);
        EXPECT_EQ(resolved(device, c.query), c.expected);
        // The streamed operand is evaluated only when the expectation fails, so messages()[0] is
        // not touched while the list is empty.
        EXPECT_TRUE(reports.messages().empty()) << reports.messages()[0];
    }
}

TEST(DeviceTree, StoreLoadsTheFileThatALinkNames) {
    for (const char* target : {"/vendor/etc/real.ini", "real.ini"}) {
        SCOPED_TRACE(target);
        HostDevice device;
        device.write("/vendor/etc/real.ini", kReal);
        link(device, kBase, target);
        // The store reads its files while it is constructed, so the tree and its links have to be
        // complete before this line.
        FeatureConfigStore store;
        EXPECT_TRUE(store.layer(Layer::kBase).loaded());
        EXPECT_EQ(store.getFenkFeatureAttribute("camera", "max", "1"), "4");
    }
}

TEST(DeviceTree, LinkOutOfTheTreeIsMissingAndReportedOnce) {
    Outside outside;
    std::ofstream(outside.path() + "/leak.ini") << "[leaked]\n";
    // The pipe has no writer, so a plain open for reading would block. Should the link be followed
    // out of the tree, the Deadline below ends the run.
    ASSERT_EQ(mkfifo((outside.path() + "/fifo").c_str(), 0600), 0);
    // Only the last path component, since the relative targets below reach the folder by climbing
    // to the parent it shares with the tree.
    std::string outsideName = fs::path(outside.path()).filename();
    struct Case {
        std::string target;
        const char* report;
    };
    // The tree is a sibling of the outside folder: three ".." from vendor/etc leave it.
    const Case cases[] = {
            {"../../../" + outsideName + "/leak.ini", " leaves the tree; treated as missing"},
            {"../../../" + outsideName + "/fifo", " leaves the tree; treated as missing"},
            {"../../../../../../../../" + outsideName + "/leak.ini", " leaves the tree; treated as missing"},
            // Taken from the tree's root, where there is nothing.
            {outside.path() + "/leak.ini", ", which is not in the tree"},
            {outside.path() + "/fifo", ", which is not in the tree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Deadline deadline;
        HostDevice device;
        Reports reports;
        link(device, kBase, c.target);
        FeatureConfigStore store;
        FeatureConfigStore::LayerView base = store.layer(Layer::kBase);
        // Two separate signs: the layer counts as absent, and no section of the outside file has
        // come through by another way.
        EXPECT_FALSE(base.exists);
        EXPECT_FALSE(store.hasFenkFeature("leaked"));
        // Met again, not reported again; a host path, if any, is where nothing is in the tree.
        std::string host = android::host::devicePath(kBase);
        EXPECT_TRUE(host.empty() || host.compare(0, device.root().size() + 1, device.root() + "/") == 0)
                << host;
        // From here to the end of the loop body this string hides the helper link(), so the link
        // has to be made above.
        std::string link = device.root() + kBase;
        // The store's load and the devicePath() call both met the link, yet one message is
        // expected. The ASSERT also guards the index in the next line.
        ASSERT_EQ(reports.messages().size(), 1u);
        EXPECT_EQ(reports.messages()[0], link + ": link to " + c.target + c.report);
    }
}

// The limit is checked from both sides, 40 links resolving and 41 not, so a count that is off by
// one fails a case. It equals the Linux kernel's own limit for one path.
TEST(DeviceTree, LinkLoopsAndChainsEndAtFortyLinks) {
    struct Case {
        const char* name;
        int chain;      // links base -> l1 -> ... -> real.ini; 0 for a loop
        bool resolves;
    };
    const Case cases[] = {
            {"a link to itself", 0, false},
            {"forty links in a row", 40, true},
            {"forty-one links in a row", 41, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDevice device;
        Reports reports;
        device.write("/vendor/etc/real.ini", kReal);
        if (c.chain == 0) {
            // Relative to /vendor/etc this target is kBase itself, so following it makes no
            // progress and only the limit ends it.
            link(device, kBase, "fenk_config.ini");
        } else {
            // kBase is the first link and real.ini the end, so the number of links equals chain.
            // For chain = 3: kBase -> l2 -> l3 -> real.ini.
            for (int i = 1; i <= c.chain; ++i) {
                std::string from = i == 1 ? kBase : "/vendor/etc/l" + std::to_string(i);
                std::string to = i == c.chain ? "real.ini" : "l" + std::to_string(i + 1);
                link(device, from, to);
            }
        }
        FeatureConfigStore store;
        EXPECT_EQ(store.layer(Layer::kBase).loaded(), c.resolves);
        if (c.resolves) {
            EXPECT_TRUE(reports.messages().empty());
        } else {
            ASSERT_EQ(reports.messages().size(), 1u);
            // Compares only the end of the message, leaving open which link of the chain it names.
            EXPECT_NE(reports.messages()[0].find(": more than 40 links to follow (a loop?); treated as missing"),
                      std::string::npos)
                    << reports.messages()[0];
        }
    }
}

// The rule checked here: when the first component of a path is missing from the tree, product and
// system_ext are looked for in system, and odm in vendor. The substitute is resolved like a normal
// path, so with /vendor linked to system/vendor, /odm/etc/f.ini becomes vendor/odm/etc/f.ini and
// then system/vendor/odm/etc/f.ini.
TEST(DeviceTree, PartitionsOfBuildOutputsFallBackToTheirHosts) {
    struct Case {
        const char* name;
        std::vector<const char*> files;  // in the tree
        std::vector<std::pair<std::string, std::string>> links;
        const char* query;
        const char* expected;
    };
    // Where a partition exists both on its own and inside its host, the same file lies in both, so
    // the expected path shows which one was chosen. An empty expected path means that nothing
    // resolves.
    const Case cases[] = {
            {"product inside system", {"/system/product/etc/f.ini"}, {}, "/product/etc/f.ini",
             "system/product/etc/f.ini"},
            {"product on its own wins", {"/product/etc/f.ini", "/system/product/etc/f.ini"}, {},
             "/product/etc/f.ini", "product/etc/f.ini"},
            // The fallback is for a missing partition, not for a missing file in it.
            {"product on its own without the file", {"/product/etc/other.ini", "/system/product/etc/f.ini"},
             {}, "/product/etc/f.ini", ""},
            {"system_ext inside system", {"/system/system_ext/etc/f.ini"}, {}, "/system_ext/etc/f.ini",
             "system/system_ext/etc/f.ini"},
            {"system_ext on its own", {"/system_ext/etc/f.ini", "/system/system_ext/etc/f.ini"}, {},
             "/system_ext/etc/f.ini", "system_ext/etc/f.ini"},
            {"odm inside vendor", {"/vendor/odm/etc/f.ini"}, {}, "/odm/etc/f.ini", "vendor/odm/etc/f.ini"},
            {"odm on its own", {"/odm/etc/f.ini", "/vendor/odm/etc/f.ini"}, {}, "/odm/etc/f.ini",
             "odm/etc/f.ini"},
            {"odm inside a vendor that is a link", {"/system/vendor/odm/etc/f.ini"},
             {{"/vendor", "system/vendor"}}, "/odm/etc/f.ini", "system/vendor/odm/etc/f.ini"},
            {"product as the device's link", {"/system/product/etc/f.ini"}, {{"/product", "/system/product"}},
             "/product/etc/f.ini", "system/product/etc/f.ini"},
            // A link that leads to the top of the tree meets the fallback there.
            {"an absolute link into product inside system", {"/system/product/etc/f.ini"},
             {{"/vendor/etc/f.ini", "/product/etc/f.ini"}}, "/vendor/etc/f.ini", "system/product/etc/f.ini"},
            {"a relative link into odm inside vendor", {"/vendor/odm/etc/f.ini"},
             {{"/oem/etc/f.ini", "../../odm/etc/f.ini"}}, "/oem/etc/f.ini", "vendor/odm/etc/f.ini"},
            {"only at the top", {"/system/product/etc/f.ini"}, {}, "/vendor/product/etc/f.ini", ""},
            // system/vendor/odm is where an older layout keeps it, but /system/odm is no partition.
            {"not inside a partition", {"/system/vendor/odm/etc/f.ini"}, {}, "/system/odm/etc/f.ini", ""},
            {"neither", {}, {}, "/product/etc/f.ini", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDevice device;
        Reports reports;
        for (const char* file : c.files) device.write(file, kReal);
        for (const auto& [path, target] : c.links) link(device, path, target);
        EXPECT_EQ(resolved(device, c.query), c.expected);
        // Neither a fallback nor a plain missing file is worth a message; the reports in this file
        // are about links, file kinds, sizes and failing images.
        EXPECT_TRUE(reports.messages().empty());
    }
}

// A file cannot stand for a directory: a path that goes on past one leads to nothing, and a
// partition's top-level entry that is a file is no missing partition, so nothing falls back.
TEST(DeviceTree, PathsThatGoOnPastAFileLeadToNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;
        const char* query;
        const char* wouldBe;  // the host path, relative to the tree, where it would be
        const char* report;   // what follows the link's name; nullptr for none
    };
    const Case cases[] = {
            {"a file in the middle", {}, "/vendor/etc/real.ini/fenk_config.ini",
             "vendor/etc/real.ini/fenk_config.ini", nullptr},
            {"a file in the middle, more after it", {}, "/vendor/etc/real.ini/a/b.ini",
             "vendor/etc/real.ini/a/b.ini", nullptr},
            // The link names a file that is there; what is missing is what the path wants in it.
            {"a link to a file in the middle", {{"/vendor/etc/dir", "real.ini"}}, "/vendor/etc/dir/x.ini",
             "vendor/etc/real.ini/x.ini", nullptr},
            {"a link that goes on past a file", {{"/vendor/etc/dir", "real.ini/x.ini"}}, "/vendor/etc/dir",
             "vendor/etc/real.ini/x.ini", ": link to real.ini/x.ini, which is not in the tree"},
            {"a partition that is a file does not fall back", {}, "/product/etc/f.ini", "product/etc/f.ini",
             nullptr},
            {"missing in the middle", {}, "/vendor/nothing/etc/f.ini", "vendor/nothing/etc/f.ini", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDevice device;
        Reports reports;
        device.write("/vendor/etc/real.ini", kReal);
        // /product is a regular file here while /system/product/etc/f.ini exists, so a mistaken
        // fallback would find something and treeFile would not be empty.
        device.write("/product", kReal);
        device.write("/system/product/etc/f.ini", kReal);
        for (const auto& [path, target] : c.links) link(device, path, target);
        // The two lookups part ways for a missing file: treeFile gives "", devicePath the host
        // path where the file would be, with links already followed. /vendor/etc/dir/x.ini with
        // dir -> real.ini gives vendor/etc/real.ini/x.ini.
        EXPECT_EQ(android::host::treeFile(c.query), "");
        EXPECT_EQ(android::host::devicePath(c.query), device.root() + "/" + c.wouldBe);
        // Cleared first, so that ENOENT must come from the call below. A plain open() going on
        // past a file would set ENOTDIR; here callers see ENOENT in both situations.
        errno = 0;
        EXPECT_EQ(android::host::openDevicePath(c.query, O_RDONLY), -1);
        EXPECT_EQ(errno, ENOENT);
        std::vector<std::string> expected;
        // The only link in these cases is /vendor/etc/dir. Its message is expected once, although
        // three calls have met the link by now.
        if (c.report != nullptr) expected.push_back(device.root() + "/vendor/etc/dir" + c.report);
        EXPECT_EQ(reports.messages(), expected);
    }
}

// The path is put together from the properties: the regiondir /product/etc/xgm/, the region eu,
// then feature_config/fenk_config.ini. There is no /product in the tree, so the fallback into
// /system/product has to work for the store's own path as well.
TEST(DeviceTree, StoreReadsTheXgmFileOfAProductInsideSystem) {
    HostDevice device;
    device.write("/system/product/etc/xgm/eu/feature_config/fenk_config.ini", "[gps]\n");
    // The properties must be set before the store is constructed, because it picks its files then.
    device.boot({{"ro.fenk.xgm.activate", "true"},
                 {"ro.product.country.region", "eu"},
                 {"ro.xgm.config.regiondir", "/product/etc/xgm/"}});
    FeatureConfigStore store;
    EXPECT_TRUE(store.layer(Layer::kXgm).loaded());
    EXPECT_TRUE(store.hasFenkFeature("gps"));
    EXPECT_EQ(android::host::treeFile("/product/etc/xgm/eu/feature_config/fenk_config.ini"),
              device.root() + "/system/product/etc/xgm/eu/feature_config/fenk_config.ini");
}

// exists and parsed are separate outcomes: a pipe exists but is not parsed, a dangling link is
// neither, and a directory counts as both. The limit is tested at its exact size and one byte
// above.
TEST(DeviceTree, ReaderIsHandedNothingThatWouldHangOrSwampIt) {
    struct Case {
        const char* name;
        std::function<bool(HostDevice&)> make;  // false when this host cannot make it
        bool exists;
        bool parsed;
        const char* report;  // what follows the file's name; nullptr for none
    };
    // Short comment lines, each of which the reader takes.
    const size_t limit = static_cast<size_t>(android::host::kMaxConfigFileSize);
    // Fills up to the limit exactly. With 1048576 bytes: 6 for the section line, then 16383 lines
    // of 64 bytes make 1048518, which leaves 58, too few for another full line.
    std::string full = "[big]\n";
    while (full.size() + 64 <= limit) full += std::string(63, ';') + "\n";
    // The last line takes the rest: 57 semicolons and a newline for 58 bytes. The check keeps the
    // unsigned subtraction from wrapping when nothing is left; a rest of one byte becomes a bare
    // newline.
    if (full.size() < limit) full += std::string(limit - full.size() - 1, ';') + "\n";
    const Case cases[] = {
            {"a FIFO", [](HostDevice& d) { return mkfifo((d.root() + kBase).c_str(), 0600) == 0; }, true,
             false, ": not a regular file; not read"},
            {"a device node",
             [](HostDevice& d) { return mknod((d.root() + kBase).c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; },
             true, false, ": not a regular file; not read"},
            // The reader finds no line in a directory, so the device loads it as an empty file.
            {"a directory", [](HostDevice& d) { return fs::create_directory(d.root() + kBase); }, true, true,
             ": a directory, not a file; the reader finds nothing in it"},
            {"a dangling link", [](HostDevice& d) { return symlink("nothing.ini", (d.root() + kBase).c_str()) == 0; },
             false, false, ": link to nothing.ini, which is not in the tree"},
            {"a file one byte too large",
             [](HostDevice& d) {
                 d.write(kBase, kReal);
                 // truncate lengthens the short file with zero bytes, which is enough because the
                 // size alone decides that it is not read.
                 return truncate((d.root() + kBase).c_str(), android::host::kMaxConfigFileSize + 1) == 0;
             },
             true, false, ": 1048577 bytes, more than the 1048576 read on the host; not read"},
            {"a file of the largest size read",
             [&full](HostDevice& d) {
                 // Captured by reference, so full has to outlive the cases; it is declared before
                 // them in the same function.
                 d.write(kBase, full);
                 return true;
             },
             true, true, nullptr},
    };
    // If the filling above came out short, the last case would pass without testing the limit.
    ASSERT_EQ(full.size(), limit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deadline deadline;
        HostDevice device;
        Reports reports;
        // The make functions create just the last path component, so its directory has to be there
        // first.
        fs::create_directories(device.root() + "/vendor/etc");
        // A case that cannot be made is skipped for an ordinary user but is a failure for root.
        if (!c.make(device)) {
            ASSERT_NE(geteuid(), 0u) << "cannot make " << c.name;
            continue;  // only root makes device nodes
        }
        FeatureConfigStore store;
        FeatureConfigStore::LayerView base = store.layer(Layer::kBase);
        EXPECT_EQ(base.exists, c.exists);
        EXPECT_EQ(base.parsed, c.parsed);
        if (c.report == nullptr) {
            EXPECT_TRUE(reports.messages().empty());
        } else {
            ASSERT_EQ(reports.messages().size(), 1u);
            EXPECT_EQ(reports.messages()[0], device.root() + kBase + c.report);
        }
    }
}

TEST(DeviceTree, OpensOnlyWhatResolvesInsideTheTree) {
    Outside outside;
    std::ofstream(outside.path() + "/leak.prop") << "ro.leaked=1\n";
    std::string outsideName = fs::path(outside.path()).filename();
    HostDevice device;
    Reports reports;
    device.write("/vendor/build.prop", "ro.vendor.x=1\n");
    link(device, "/system/build.prop", "/vendor/build.prop");
    ASSERT_EQ(mkfifo((device.root() + "/vendor/fifo.prop").c_str(), 0600), 0);
    // From /odm one ".." reaches the tree's root and the second leaves it, so this link must count
    // as missing though its target exists on the host.
    link(device, "/odm/build.prop", "../../" + outsideName + "/leak.prop");
    struct Case {
        const char* path;
        mode_t type;  // 0 when nothing opens
    };
    const Case cases[] = {
            {"/system/build.prop", S_IFREG},
            {"/vendor/fifo.prop", S_IFIFO},  // O_NONBLOCK: the open does not wait for a writer
            {"/vendor/nothing.prop", 0},
            {"/odm/build.prop", 0},
    };
    Deadline deadline;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        int fd = android::host::openDevicePath(c.path, O_RDONLY | O_NONBLOCK);
        if (c.type == 0) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, ENOENT);
            // There is no descriptor to inspect or close when nothing was opened.
            continue;
        }
        ASSERT_GE(fd, 0);
        struct stat st;
        // Asks the descriptor, not the path, so the check is about what was really opened.
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        close(fd);
    }
    // The message is for the /odm link; the plainly missing /vendor/nothing.prop adds none.
    EXPECT_EQ(reports.messages().size(), 1u);
}

// The reader's callback is a plain function pointer and cannot capture, so the test passes its
// vector through this global. It must be set for as long as keepReaderMessage is installed, as
// that function does not check for null.
std::vector<std::string>* gReaderMessages = nullptr;

int keepReaderMessage(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // A message beyond 511 characters is cut in text, while n still counts its full length, as
    // printf would return it.
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The replacement has to happen here, during the load: once the load is over, withTreeFile
    // returns its text unchanged, as the end of the test below shows.
    gReaderMessages->push_back(android::host::withTreeFile(text));
    return n;
}

TEST(DeviceTree, ReaderMessagesNameTheFileInTheTree) {
    HostDevice device;
    device.write("/vendor/etc/real.ini", "[camera]\nnot a key\n");
    link(device, kBase, "real.ini");
    std::vector<std::string> messages;
    // The vector is set before the callback is installed and cleared after it is removed, so the
    // callback cannot run with a null pointer. Passing nullptr gives iniparser its default error
    // output back.
    gReaderMessages = &messages;
    iniparser_set_error_callback(keepReaderMessage);
    FeatureConfigStore store;
    iniparser_set_error_callback(nullptr);
    gReaderMessages = nullptr;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "iniparser: syntax error in " + device.root() +
                                   "/vendor/etc/real.ini (2):\n-> not a key\n");
    // Outside a load there is nothing to replace.
    EXPECT_EQ(android::host::withTreeFile("/proc/self/fd/3"), "/proc/self/fd/3");
}

// A partition image stood in for by a map of its files; links are written as "-> target".
class FakeImage {
public:
    explicit FakeImage(std::map<std::string, std::string> entries) : mEntries(std::move(entries)) {}

    // Both functions in the returned Partition hold this object's address, so the FakeImage must
    // stay alive and in place while a device view uses them. folder is captured by value because
    // the parameter is gone by the time they run.
    Partition partition(const std::string& name, const std::string& folder) {
        fs::create_directories(folder);
        return {name, folder, name + ".img", "", [this, folder](const std::string& path, std::string* error) {
                    // Recorded before anything can fail, so the test sees each request, including
                    // failed ones and those for missing paths.
                    mAsked.push_back(path);
                    // A made-up path that stands for an image that cannot be read: false together
                    // with an error text, unlike a missing path, which is no error.
                    if (path == "broken") {
                        *error = "broken.img: cannot take out /broken";
                        return false;
                    }
                    // The map has no entries for directories; a path is one when some entry lies
                    // below it. "etc" matches "etc/oem.ini", but "etc/o" does not, because the
                    // slash is compared too.
                    bool isDirectory = false;
                    for (const auto& [entry, content] : mEntries) {
                        isDirectory = isDirectory || entry.compare(0, path.size() + 1, path + "/") == 0;
                    }
                    auto file = mEntries.find(path);
                    if (isDirectory) {
                        // Creates a single level, so a parent has to be asked for before its
                        // children.
                        fs::create_directory(folder + "/" + path);
                    } else if (file != mEntries.end() && file->second.compare(0, 3, "-> ") == 0) {
                        // Drops the three characters of "-> " and keeps the target as it is, even
                        // if it leads out of the image.
                        fs::create_symlink(file->second.substr(3), folder + "/" + path);
                    } else if (file != mEntries.end()) {
                        std::ofstream(folder + "/" + path) << file->second;
                    }
                    // Also reached for a path the map does not have: nothing is created, and the
                    // caller finds out by looking in folder.
                    return true;
                },
                [this](const std::string& path, std::vector<std::string>* names, std::string*) {
                    for (const auto& [entry, content] : mEntries) {
                        if (entry.compare(0, path.size() + 1, path + "/") != 0) continue;
                        std::string name = entry.substr(path.size() + 1);
                        // Keeps the part up to the next slash, so of "etc/sub/a" listed under
                        // "etc" only "sub" remains. A subdirectory with several files is handed
                        // over once per file.
                        names->push_back(name.substr(0, name.find('/')));
                    }
                    return true;
                }};
    }
    const std::vector<std::string>& asked() const { return mAsked; }

private:
    std::map<std::string, std::string> mEntries;
    std::vector<std::string> mAsked;
};

TEST(DeviceTree, PartitionsLieOverTheTreeAndAreTakenOutOnDemand) {
    HostDevice device;
    Reports reports;
    device.write(kBase, "[from_the_tree]\n");  // under the partition: never seen
    device.write("/oem/etc/real.ini", "[overlay_feature]\n");
    // The links cover three ways out of a file: within the partition, from it into the root tree,
    // and out of the device altogether.
    FakeImage vendor({{"etc/fenk_config.ini", "[camera]\nmax = 4\n"},
                      {"etc/fenk_config_pro.ini", "-> /vendor/etc/fenk_config.ini"},
                      {"etc/oem.ini", "-> ../../oem/etc/real.ini"},
                      {"etc/away.ini", "-> ../../../../away.ini"}});
    Outside folders;
    // The SKU "pro" makes the store look for fenk_config_pro.ini, whose absolute link leads back
    // to the base file in the same partition.
    device.boot({{"ro.boot.vendor.fenk.feature_sku", "pro"}});  // boots on the root alone
    // Must come after boot() and before the store is constructed, or the store would read the
    // tree's own /vendor.
    android::host::setDeviceView(device.root(), {vendor.partition("vendor", folders.path() + "/vendor")});

    FeatureConfigStore store;
    EXPECT_TRUE(store.layer(Layer::kBase).loaded());
    EXPECT_TRUE(store.hasFenkFeature("camera"));
    EXPECT_FALSE(store.hasFenkFeature("from_the_tree"));
    // Parents come first and each path is asked for once. The pro file's link already takes out
    // fenk_config.ini, so the base layer needs no further request. oem.ini and away.ini stay in
    // the image until something looks them up.
    EXPECT_EQ(vendor.asked(), (std::vector<std::string>{"etc", "etc/fenk_config_pro.ini", "etc/fenk_config.ini"}));
    EXPECT_EQ(android::host::treeFile(kBase), "vendor.img:/etc/fenk_config.ini");
    EXPECT_EQ(android::host::devicePath(kBase), folders.path() + "/vendor/etc/fenk_config.ini");

    // A partition's ".." is the device's root, whatever folder holds the partition.
    EXPECT_EQ(android::host::treeFile("/vendor/etc/oem.ini"), device.root() + "/oem/etc/real.ini");
    EXPECT_EQ(android::host::treeFile("/vendor/../oem/etc/real.ini"), device.root() + "/oem/etc/real.ini");
    // From /vendor/etc two ".." reach the device's root and the third leaves it. In a link that
    // makes the file missing, while in a queried path ".." simply stops at the root.
    EXPECT_EQ(android::host::treeFile("/vendor/etc/away.ini"), "");
    EXPECT_EQ(android::host::treeFile("/vendor/etc/nothing.ini"), "");
    // A failure to take something out ends like a missing file for the caller; the image's error
    // text goes to the report sink.
    EXPECT_EQ(android::host::treeFile("/vendor/broken/x.ini"), "");

    // Listing asks the image for names and takes nothing out; the tree's own directories are read.
    size_t asked = vendor.asked().size();
    std::vector<std::string> names = android::host::listDeviceDirectory("/vendor/etc");
    // Sorted so that the test does not depend on the order in which names are listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"away.ini", "fenk_config.ini", "fenk_config_pro.ini", "oem.ini"}));
    EXPECT_EQ(vendor.asked().size(), asked);
    EXPECT_EQ(android::host::listDeviceDirectory("/oem/etc"), std::vector<std::string>{"real.ini"});
    EXPECT_TRUE(android::host::listDeviceDirectory("/oem/etc/real.ini").empty());
    // Two messages for the whole test: the missing nothing.ini and the listing of a plain file are
    // silent.
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{"vendor.img:/etc/away.ini: link to ../../../../away.ini leaves the "
                                        "tree; treated as missing",
                                        "broken.img: cannot take out /broken"}));
}

TEST(DeviceTree, WithoutARootPathsAreUsedAsTheyAre) {
    HostDevice device;
    // A relative path is no device path, so it passes through unchanged even while the device's
    // root is set.
    EXPECT_EQ(android::host::devicePath("relative/x.ini"), "relative/x.ini");
    EXPECT_EQ(android::host::treeFile("relative/x.ini"), "relative/x.ini");
    // An empty root switches the mapping off, and absolute paths then pass through unchanged as
    // well.
    android::host::setDeviceRoot("");
    EXPECT_EQ(android::host::devicePath(kBase), kBase);
    EXPECT_EQ(android::host::treeFile(kBase), kBase);
    // A null path gives an empty string instead of being read.
    EXPECT_EQ(android::host::devicePath(nullptr), "");
}

}  // namespace
