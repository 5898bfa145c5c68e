// The private folder: used through its descriptor whatever is done to its name, and removed
// whatever it holds, by a process that may not override file modes and has few descriptors,
// and after a signal by a process of its own once the handler's share is done.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <gtest/gtest.h>

#include "device/PrivateFolder.h"

namespace {

namespace fs = std::filesystem;
using android::base::unique_fd;

// As a user without root's override of file modes: root keeps its other capabilities.
void withoutModeOverride() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) _exit(3);
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    if (syscall(SYS_capset, &header, data) != 0) _exit(3);
}

// Runs body in a forked child, which sends its private folder's name back; returns that name
// once the child has exited 0.
template <typename Body>
std::string inChild(Body body) {
    int ends[2];
    if (pipe(ends) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        std::string error;
        std::string folder = fenkconfig::newPrivateFolder("work", &error);
        if (folder.empty()) _exit(2);
        std::string named = fs::path(fenkconfig::programPath(folder)).parent_path();
        if (!android::base::WriteStringToFd(named, ends[1])) _exit(2);
        close(ends[1]);
        body(folder);
        _exit(0);
    }
    close(ends[1]);
    std::string named;
    android::base::ReadFdToString(ends[0], &named);
    close(ends[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child failed: " << status;
    }
    return named;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Once the folder's name is swapped for another folder, paths handed out still reach the
// folder that was made.
TEST(PrivateFolder, UsedThroughItsDescriptorWhateverIsDoneToItsName) {
    std::string named = inChild([](const std::string& folder) {
        write(folder + "/file", "ours");
        std::string base = fs::path(fenkconfig::programPath(folder)).parent_path();
        fs::rename(base, base + ".moved");
        fs::create_directories(base + "/" + fs::path(folder).filename().string());
        write(base + "/" + fs::path(folder).filename().string() + "/file", "planted");
        std::string text;
        bool ours = android::base::ReadFileToString(folder + "/file", &text) && text == "ours";
        fs::rename(base, base + ".planted");
        fs::rename(base + ".moved", base);
        fenkconfig::removePrivateFolder();
        std::error_code ignored;
        fs::remove_all(base + ".planted", ignored);
        if (!ours) _exit(1);
    });
    EXPECT_FALSE(named.empty());
    EXPECT_FALSE(fs::exists(named));
}

// A directory of another put in the folder's name before the removal stays where it is.
TEST(PrivateFolder, RemovalLeavesWhatNowHoldsItsName) {
    std::string named = inChild([](const std::string& folder) {
        std::string base = fs::path(fenkconfig::programPath(folder)).parent_path();
        fs::rename(base, base + ".moved");
        fs::create_directory(base);
        fenkconfig::removePrivateFolder();
        bool kept = fs::is_directory(base);
        std::error_code ignored;
        fs::remove_all(base, ignored);
        fs::remove_all(base + ".moved", ignored);
        if (!kept) _exit(1);
    });
    EXPECT_FALSE(named.empty());
}

// The limit is the run's: charges add up, a forked child's with its parent's.
TEST(PrivateFolder, ChargesShareOneLimitForTheRun) {
    constexpr uint64_t kHalf = fenkconfig::kPrivateFolderLimit / 2;
    std::string error;
    pid_t pid = fork();
    if (pid == 0) _exit(fenkconfig::chargePrivateFolder(kHalf, &error) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fenkconfig::chargePrivateFolder(fenkconfig::kPrivateFolderLimit - kHalf, &error)) << error;
    EXPECT_FALSE(fenkconfig::chargePrivateFolder(1, &error));
    EXPECT_NE(std::string::npos, error.find("more than its limit of 2 GiB")) << error;
}

// Directories of mode 0500 and 000 with files in them, a tree 700 levels deep, a FIFO and a
// link out of the folder: all of it goes, with 64 descriptors and no override of modes, and
// what the link names stays.
TEST(PrivateFolder, RemovedWhateverItsModesAndDepth) {
    std::string outside = fs::temp_directory_path() / ("fenk-outside-" + std::to_string(getpid()));
    write(outside, "kept");
    std::string named = inChild([&](const std::string& folder) {
        for (const char* dir : {"/readonly", "/locked", "/locked/inner"}) fs::create_directory(folder + dir);
        write(folder + "/readonly/file", "x");
        write(folder + "/locked/inner/file", "x");
        chmod((folder + "/locked/inner").c_str(), 0);
        chmod((folder + "/locked").c_str(), 0);
        chmod((folder + "/readonly").c_str(), 0500);
        mkfifo((folder + "/fifo").c_str(), 0600);
        symlink(outside.c_str(), (folder + "/link").c_str());
        unique_fd level(open(folder.c_str(), O_RDONLY | O_DIRECTORY));
        for (int i = 0; i < 700; ++i) {
            mkdirat(level.get(), "d", 0700);
            level.reset(openat(level.get(), "d", O_RDONLY | O_DIRECTORY));
            if (!level.ok()) _exit(1);
        }
        write("/proc/self/fd/" + std::to_string(level.get()) + "/file", "x");
        level.reset();
        chmod((folder + "/d").c_str(), 0);
        withoutModeOverride();
        struct rlimit few = {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(1);
        fenkconfig::removePrivateFolder();
    });
    EXPECT_FALSE(named.empty());
    EXPECT_FALSE(fs::exists(named));
    std::string text;
    EXPECT_TRUE(android::base::ReadFileToString(outside, &text) && text == "kept");
    fs::remove(outside);
}

// After a signal the handler removes a share of a large folder and leaves the rest to a
// detached process: the signalled process has exited, and the folder still goes.
TEST(PrivateFolder, AfterASignalALargeFolderGoesAfterTheProcess) {
    std::string named = inChild([](const std::string& folder) {
        unique_fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY));
        for (int i = 0; i < 30000; ++i) {
            unique_fd file(openat(dir.get(), std::to_string(i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            if (!file.ok()) _exit(1);
        }
        fenkconfig::removePrivateFolderOnSignal();
    });
    ASSERT_FALSE(named.empty());
    // The detached process is no child of this one: its end is seen by the folder's.
    for (int wait = 0; wait < 12000 && fs::exists(named); ++wait) usleep(10000);
    EXPECT_FALSE(fs::exists(named));
}

}  // namespace
