// The child runner keeps at most the given number of children at work, and a process of its
// own that dies costs only the runs it was at.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/DeviceRuns.h"

namespace fenkconfig {
namespace {

// Counters that every forked child shares with the test.
struct Shared {
    std::atomic<int> atWork{0};
    std::atomic<int> most{0};
    std::atomic<int> started{0};
    std::atomic<int> killer{-1};
};

struct Label {
    std::string text;
    template <typename Fields>
    bool fields(Fields& f) {
        return f(text);
    }
};

TEST(ChildRunner, NoMoreChildrenAtWorkThanJobs) {
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, memory);
    Shared* shared = new (memory) Shared;
    std::string root = std::filesystem::temp_directory_path() / "fenk-runner-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&root[0]));

    for (int jobs : {1, 2, 3}) {
        shared->most = 0;
        std::vector<ChildRun> runs;
        for (int i = 0; i < 9; ++i) {
            ChildRun run;
            run.device.root = root;
            run.label = "run " + std::to_string(i);
            runs.push_back(run);
        }
        // Each child stays at work long enough for the others the runner allows to start.
        DeviceWork<Label> work = [shared](const DeviceSettings&, Label* out) {
            int now = ++shared->atWork;
            int most = shared->most.load();
            while (now > most && !shared->most.compare_exchange_weak(most, now)) {
            }
            usleep(50 * 1000);
            --shared->atWork;
            out->text = "done";
        };
        std::vector<Answer<Label>> answers = runOnDevices<Label>(runs, work, jobs);
        ASSERT_EQ(runs.size(), answers.size());
        for (const Answer<Label>& answer : answers) EXPECT_TRUE(answer.done) << answer.error;
        EXPECT_LE(shared->most.load(), jobs) << "with -j " << jobs;
        EXPECT_GE(shared->most.load(), 1);
    }
    std::filesystem::remove_all(root);
    munmap(memory, sizeof(Shared));
}

// A child kills the process that started it (as `kill` from outside would, at a process of the
// run): the child dies with it, its run says so, and every other run is still answered.
TEST(ChildRunner, AKilledProcessCostsOnlyItsRuns) {
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, memory);
    Shared* shared = new (memory) Shared;
    std::string root = std::filesystem::temp_directory_path() / "fenk-runner-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&root[0]));
    std::vector<ChildRun> runs;
    for (int i = 0; i < 12; ++i) {
        ChildRun run;
        run.device.root = root;
        run.device.props = {{"fenk.test.run=" + std::to_string(i), "--prop"}};  // for the child to tell
        runs.push_back(run);
    }
    DeviceWork<Label> work = [shared](const DeviceSettings& device, Label* out) {
        if (++shared->started == 4) {
            shared->killer = std::stoi(device.props[0].value.substr(device.props[0].value.find('=') + 1));
            kill(getppid(), SIGKILL);
            pause();
        }
        out->text = "done";
    };
    std::vector<Answer<Label>> answers = runOnDevices<Label>(runs, work, 2);
    ASSERT_EQ(runs.size(), answers.size());
    ASSERT_GE(shared->killer.load(), 0);
    EXPECT_FALSE(answers[static_cast<size_t>(shared->killer.load())].done);
    int failed = 0;
    for (const Answer<Label>& answer : answers) {
        if (answer.done) continue;
        ++failed;
        EXPECT_EQ("the store's process died: Killed", answer.error);
    }
    // The killed one, and one that had sent its answer and was ending.
    EXPECT_LE(failed, 2);
    std::filesystem::remove_all(root);
    munmap(memory, sizeof(Shared));
}

// The runner holds the signals that end a run while it starts a process; each lane and child
// starts with the mask from before instead, so that a signal still ends it.
TEST(ChildRunner, ChildrenStartWithTheSignalMaskFromBefore) {
    sigset_t mine, before;
    sigemptyset(&mine);
    sigaddset(&mine, SIGUSR1);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &mine, &before));
    std::string root = std::filesystem::temp_directory_path() / "fenk-runner-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&root[0]));
    std::vector<ChildRun> runs(3);
    for (ChildRun& run : runs) run.device.root = root;
    DeviceWork<Label> work = [](const DeviceSettings&, Label* out) {
        sigset_t now;
        pthread_sigmask(SIG_SETMASK, nullptr, &now);
        for (int signal : {SIGUSR1, SIGINT, SIGTERM, SIGHUP, SIGPIPE}) out->text += sigismember(&now, signal) ? '1' : '0';
    };
    std::vector<Answer<Label>> answers = runOnDevices<Label>(runs, work, 2);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::filesystem::remove_all(root);
    ASSERT_EQ(runs.size(), answers.size());
    for (const Answer<Label>& answer : answers) {
        ASSERT_TRUE(answer.done) << answer.error;
        EXPECT_EQ("10000", answer.result.text) << "blocked: SIGUSR1 SIGINT SIGTERM SIGHUP SIGPIPE";
    }
}

// A descriptor that this process opened and nobody asked to keep is not a child's: it would keep
// a pipe or a socket of the run's open for as long as any child lives.
TEST(ChildRunner, ChildrenHoldNoDescriptorOfTheirStarter) {
    // High, so that no descriptor the child opens for itself takes the number.
    int opened = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    int mine = fcntl(opened, F_DUPFD_CLOEXEC, 500);
    close(opened);
    ASSERT_GE(mine, 500);
    std::string root = std::filesystem::temp_directory_path() / "fenk-runner-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&root[0]));
    std::vector<ChildRun> runs(2);
    for (ChildRun& run : runs) run.device.root = root;
    DeviceWork<Label> work = [mine](const DeviceSettings&, Label* out) {
        out->text = fcntl(mine, F_GETFD) == -1 && errno == EBADF ? "closed" : "open";
        out->text += fcntl(STDOUT_FILENO, F_GETFD) != -1 ? " stdout" : "";
    };
    std::vector<Answer<Label>> answers = runOnDevices<Label>(runs, work, 2);
    close(mine);
    std::filesystem::remove_all(root);
    ASSERT_EQ(runs.size(), answers.size());
    for (const Answer<Label>& answer : answers) {
        ASSERT_TRUE(answer.done) << answer.error;
        EXPECT_EQ("closed stdout", answer.result.text);
    }
}

}  // namespace
}  // namespace fenkconfig
