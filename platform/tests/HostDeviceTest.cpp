// The device helper that tests, fuzzing, benchmarks and the consumer set a device up with:
// its root and files, its boot properties, and the log captured as text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <cutils/properties.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/LogCapture.h>
#include <log/log.h>

namespace {

using android::host::HostDevice;
using android::host::LogCapture;
using Lines = std::vector<std::string>;
using Props = std::map<std::string, std::string>;

// Reads in binary so that line ends and NUL bytes come back unchanged. A file that cannot be
// opened gives an empty string, so comparing with non-empty content also proves that the file is
// there.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostDevice, MakesAFreshRootAndRemovesItWithEverything) {
    std::string root;
    {
        HostDevice device;
        HostDevice other;
        // Copied out of the device because the path is still needed after the device is gone.
        root = device.root();
        EXPECT_TRUE(std::filesystem::is_directory(root));
        EXPECT_NE(other.root(), root);
        device.boot({});  // the one that booted last is mapped
        EXPECT_EQ(android::host::devicePath("/vendor/etc/x.ini"), root + "/vendor/etc/x.ini");
        // Leaves a stored property and a recorded write behind. The empty lists checked after the
        // scope then show that the device's end cleared them, not that they were never filled.
        ASSERT_EQ(property_set("vendor.test.left", "1"), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    // With no device left, a device path maps to itself.
    EXPECT_EQ(android::host::devicePath("/vendor/etc/x.ini"), "/vendor/etc/x.ini");
    EXPECT_TRUE(android::host::properties().empty());
    EXPECT_TRUE(android::host::propertyWrites().empty());
}

TEST(HostDevice, OnAnExistingRootLeavesItsFiles) {
    HostDevice owner;
    owner.write("/etc/kept.ini", "[kept]\n");
    {
        // The inner device only borrows the owner's root, so its end must leave the directory and
        // its files for the owner.
        HostDevice device(owner.root());
        EXPECT_EQ(android::host::devicePath("/etc/kept.ini"), owner.root() + "/etc/kept.ini");
    }
    EXPECT_EQ(contentOf(owner.root() + "/etc/kept.ini"), "[kept]\n");
}

TEST(HostDevice, WriteMakesDirectoriesAndReplacesTheFileByteForByte) {
    HostDevice device;
    const std::string path = device.root() + "/a/b/c/file.ini";
    // Longer than the second content, so a write that did not truncate the file would leave old
    // bytes after the new ones.
    device.write("/a/b/c/file.ini", "a much longer first content\n");
    // The length is given because the literal holds a NUL and would otherwise end after "nul=".
    // The count is 3 for "[x]", 2 for CR LF, 4 for "nul=", 1 for the NUL, 4 for "here" and 1 for
    // LF: 15.
    const std::string bytes("[x]\r\nnul=\0here\n", 15);
    device.write("/a/b/c/file.ini", bytes);
    EXPECT_EQ(contentOf(path), bytes);

    device.write("/plain", "a file, not a directory");
    EXPECT_THROW(device.write("/plain/below.ini", ""), std::runtime_error);
}

TEST(HostDevice, BootMakesThePropertiesTheWholeStore) {
    HostDevice device;
    device.boot({{"ro.fenk.xgm.activate", "true"}, {"ro.xgm.config.fenkdir", "/fb"}});
    // With the first boot's properties, the next lines leave one trace of each kind: a recorded
    // write, an injected failure and a recorded read. The second boot has to remove them all.
    ASSERT_EQ(property_set("vendor.fenkconfigstore.ready", "true"), 0);
    android::host::failPropertySet("vendor.test.failing", -13);
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.fenk.xgm.activate", value, "");

    // A read-only property changes by booting again with the whole set.
    const Props second = {{"ro.fenk.xgm.activate", "false"},
                          {"ro.product.country.region", " eu "},
                          {"ro.boot.oem_name", ""}};
    device.boot(second);
    EXPECT_EQ(android::host::properties(), second);  // values exactly as given
    EXPECT_TRUE(device.propertyWriteLines().empty());
    EXPECT_TRUE(android::host::propertyReads().empty());
    // Comes after the check of the write list, because this write is itself recorded.
    EXPECT_EQ(property_set("vendor.test.failing", "1"), 0);  // the injected failure is gone
    EXPECT_LT(property_set("ro.fenk.xgm.activate", "true"), 0);  // booted, so set once already
}

TEST(HostDevice, BootRefusesWhatThePropertyServiceRefuses) {
    struct Case {
        const char* what;
        Props props;
    };
    // The long value has PROPERTY_VALUE_MAX characters, one more than fits beside the terminating
    // NUL. Its name must not begin with "ro.", since those names take long values.
    const Case cases[] = {
            {"illegal name", {{"bad name", "1"}}},
            {"value too long", {{"vendor.test.long", std::string(PROPERTY_VALUE_MAX, 'v')}}},
    };
    HostDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            device.boot(c.props);
            // Reached only when boot did not throw. The failure is recorded and the loop goes on
            // to the next case.
            ADD_FAILURE() << "booted";
        } catch (const std::runtime_error& e) {
            // Each case holds a single property, so begin() is the refused one, and the message
            // has to name it.
            EXPECT_NE(std::string(e.what()).find(c.props.begin()->first), std::string::npos)
                    << e.what();
        }
    }
}

TEST(PriorityLetter, EachPriorityHasItsLetterAndOtherNumbersAQuestionMark) {
    // The last two rows lie just outside the known priorities, one below the lowest and one above
    // the highest, so the lookup is checked at both ends.
    const std::pair<int, char> cases[] = {
            {ANDROID_LOG_VERBOSE, 'V'}, {ANDROID_LOG_DEBUG, 'D'}, {ANDROID_LOG_INFO, 'I'},
            {ANDROID_LOG_WARN, 'W'},    {ANDROID_LOG_ERROR, 'E'}, {ANDROID_LOG_FATAL, 'F'},
            {ANDROID_LOG_SILENT, 'S'},  {ANDROID_LOG_UNKNOWN, '?'}, {ANDROID_LOG_DEFAULT, '?'},
            {-1, '?'},                  {ANDROID_LOG_SILENT + 1, '?'},
    };
    for (const auto& [priority, letter] : cases) {
        EXPECT_EQ(android::host::priorityLetter(priority), letter) << priority;
    }
    EXPECT_EQ(android::host::logLine(ANDROID_LOG_ERROR, "tag", "a: message"), "E/tag: a: message");
    EXPECT_EQ(android::host::logLine(ANDROID_LOG_DEBUG, "", ""), "D/: ");
}

TEST(LogCapture, KeepsEveryLineAsTextUntilCleared) {
    LogCapture log;
    __android_log_print(ANDROID_LOG_VERBOSE, "T", "below the default filter %d", 1);
    EXPECT_EQ(log.lines(), Lines{"V/T: below the default filter 1"});
    log.clear();
    EXPECT_TRUE(log.lines().empty());
    __android_log_print(ANDROID_LOG_FATAL, "T", "after");
    EXPECT_EQ(log.lines(), Lines{"F/T: after"});
}

TEST(LogCapture, KeepsTheLinesOfEveryThread) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop goes on changing its variable while the threads
        // run.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) __android_log_print(ANDROID_LOG_DEBUG, "T", "%d", t);
        });
    }
    for (int i = 0; i < 20; ++i) log.lines();  // read while they write
    for (std::thread& thread : threads) thread.join();
    // Taken after the joins, when no writer is left, so the count is exact: 4 * 200 = 800.
    Lines lines = log.lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "D/T: " + std::to_string(t)), kLines) << t;
    }
}

TEST(LogCaptureDeathTest, LinesGoToStderrAgainWhenTheCaptureEnds) {
    // The threadsafe style runs the test binary anew for the child instead of going on from a bare
    // fork, so the child's log starts in a fresh state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is anchored at both ends, so the child's stderr must be the second line and
    // nothing else. A captured line that leaked out would break the match.
    EXPECT_EXIT(
            {
                unsetenv("ANDROID_LOG_TAGS");
                {
                    LogCapture log;
                    __android_log_print(ANDROID_LOG_INFO, "T", "captured");
                }
                __android_log_print(ANDROID_LOG_INFO, "T", "written");
                exit(0);
            },
            ::testing::ExitedWithCode(0), "^I/T: written\n$");
}

}  // namespace
