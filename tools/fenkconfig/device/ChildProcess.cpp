// Each child sends its answer over one pipe and its stderr over another; the parent reads
// every live child's pipes as they fill, so that no child waits on a full pipe, and hands the
// answers back in the runs' order whatever order the children end in.

#include "device/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <android-base/unique_fd.h>

#include "device/Device.h"
#include "device/Images.h"
#include "device/LiveChildren.h"
#include "device/PrivateFolder.h"

namespace fenkconfig {

namespace {

using android::base::unique_fd;

constexpr int kChildDone = 0;
constexpr int kChildFailed = 2;  // the only field is the message

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Runs in the child; returns its exit status.
int childMain(const Options& options, const ChildWork& work, int fd) {
    ResultWriter out;
    std::string error;
    int status = kChildDone;
    try {
        if (!setUpDevice(options, &error)) {
            status = kChildFailed;
        } else {
            work(options, &out);
            if (imageReadFailed()) {
                error = "a partition image could not be read where the load reached";
                status = kChildFailed;
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
        status = kChildFailed;
    }
    if (status == kChildFailed) {
        out = ResultWriter();
        out.put(error);
    }
    removePrivateFolder();  // _exit leaves it otherwise
    fflush(stderr);
    return writeAll(fd, out.bytes()) ? status : kChildFailed;
}

// A child that runs, and what it has sent so far.
struct Live {
    size_t run;
    pid_t pid;
    unique_fd answerFd;
    unique_fd logFd;
    unique_fd pidFd;  // readable once the child has ended; none where the kernel has no pidfd
    ChildAnswer answer;
    bool readFailed = false;

    // Returns true while the child may still send something.
    bool working() const { return answerFd.get() >= 0 || logFd.get() >= 0; }
};

// Starts the child of run; returns false with *error when it cannot.
bool start(const ChildRun& run, const ChildWork& work, Live* live, std::string* error) {
    int answerPipe[2], logPipe[2];
    if (pipe2(answerPipe, O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + strerror(errno);
        return false;
    }
    unique_fd answerRead(answerPipe[0]), answerWrite(answerPipe[1]);
    if (pipe2(logPipe, O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + strerror(errno);
        return false;
    }
    unique_fd logRead(logPipe[0]), logWrite(logPipe[1]);
    // Whatever stdio holds now would otherwise be written twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    pid_t pid;
    {
        HeldSignals held;
        pid = fork();
        if (pid == 0) {
            forgetParentsChildren();
            pthread_sigmask(SIG_SETMASK, &held.before(), nullptr);
            if (dup2(logWrite.get(), STDERR_FILENO) < 0) _exit(kChildFailed);
            // _exit: the child's stdio buffers and static objects are the parent's copies.
            _exit(childMain(run.options, work, answerWrite.get()));
        }
        if (pid > 0 && !addLiveChild(pid, ChildKind::kFork)) {
            pid = -1;
            errno = EAGAIN;
        }
    }
    if (pid < 0) {
        *error = std::string("cannot start a process: ") + strerror(errno);
        return false;
    }
    live->pid = pid;
    live->pidFd.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    live->answerFd = std::move(answerRead);
    live->logFd = std::move(logRead);
    return true;
}

// Reads what is there on fd into *bytes; closes fd at its end or on an error, which sets
// *failed.
void readSome(unique_fd* fd, std::string* bytes, bool* failed) {
    char buffer[65536];
    ssize_t n = read(fd->get(), buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n > 0) {
        bytes->append(buffer, static_cast<size_t>(n));
        return;
    }
    if (n < 0) *failed = true;
    fd->reset();
}

// Waits for the child whose pipes have both ended, and fills in its answer.
void finish(Live* live) {
    ChildAnswer& answer = live->answer;
    int status = waitForLiveChild(live->pid);
    if (status == -1) {
        answer.error = std::string("cannot wait for the store's process: ") + strerror(errno);
        answer.bytes.clear();
        return;
    }
    if (WIFSIGNALED(status)) {
        answer.error = std::string("the store's process died: ") + strsignal(WTERMSIG(status));
    } else if (!WIFEXITED(status) || live->readFailed ||
               (WEXITSTATUS(status) != kChildDone && WEXITSTATUS(status) != kChildFailed)) {
        answer.error = "the store's process ended without an answer";
    } else if (WEXITSTATUS(status) == kChildFailed) {
        ResultReader reader(answer.bytes);
        if (!reader.get(&answer.error) || !reader.atEnd()) answer.error = "the store's process failed";
    } else {
        answer.done = true;
        return;
    }
    answer.bytes.clear();
}

// Waits until a live child's pipe has something or a child that sent everything has ended,
// reads what came, and moves the answer of every child that has ended into answers. A child's
// exit takes the kernel a while (its memory is unmapped), so no child is waited for until its
// pidfd says that it has ended.
void step(std::vector<Live>* live, std::vector<ChildAnswer>* answers) {
    // Only open descriptors go to poll, so that it is never given more than the process holds.
    std::vector<pollfd> polled;
    auto watch = [&polled](int fd) {
        if (fd < 0) return static_cast<size_t>(-1);
        polled.push_back({fd, POLLIN, 0});
        return polled.size() - 1;
    };
    std::vector<size_t> at;  // per child: its answer's, its log's and its pidfd's entry
    for (const Live& child : *live) {
        at.push_back(watch(child.answerFd.get()));
        at.push_back(watch(child.logFd.get()));
        at.push_back(watch(child.working() ? -1 : child.pidFd.get()));
    }
    if (poll(polled.data(), polled.size(), -1) < 0) return;  // EINTR: the caller comes back
    auto ready = [&polled](size_t entry) { return entry < polled.size() && polled[entry].revents != 0; };
    for (size_t i = live->size(); i-- > 0;) {
        Live& child = (*live)[i];
        if (ready(at[3 * i])) readSome(&child.answerFd, &child.answer.bytes, &child.readFailed);
        if (ready(at[3 * i + 1])) readSome(&child.logFd, &child.answer.log, &child.readFailed);
        // Without a pidfd, a child that has sent everything is waited for at once.
        if (child.working() || (child.pidFd.get() >= 0 && !ready(at[3 * i + 2]))) continue;
        finish(&child);
        (*answers)[child.run] = std::move(child.answer);
        live->erase(live->begin() + static_cast<long>(i));
    }
}

}  // namespace

int defaultJobs() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0) return 1;
    return std::min(std::max(1, CPU_COUNT(&cpus)), kMaxJobs);
}

std::vector<ChildAnswer> runChildren(const std::vector<ChildRun>& runs, const ChildWork& work,
                                     int jobs) {
    std::vector<ChildAnswer> answers(runs.size());
    std::string error;
    if (!runs.empty() && !makePrivateFolder(&error)) {
        for (ChildAnswer& answer : answers) answer.error = error;
        return answers;
    }
    size_t most = static_cast<size_t>(jobs > 0 ? jobs : defaultJobs());
    std::vector<Live> live;
    size_t next = 0;
    while (next < runs.size() || !live.empty()) {
        // A child that has sent everything does no more work: it only has yet to end.
        auto working = [&live] {
            return static_cast<size_t>(std::count_if(live.begin(), live.end(),
                                                     [](const Live& child) { return child.working(); }));
        };
        while (next < runs.size() && working() < most) {
            Live child;
            child.run = next;
            if (start(runs[next], work, &child, &answers[next].error)) live.push_back(std::move(child));
            ++next;
        }
        if (!live.empty()) step(&live, &answers);
    }
    return answers;
}

}  // namespace fenkconfig
