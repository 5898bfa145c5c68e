#include "device/ChildProcess.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "device/Device.h"
#include "device/Images.h"
#include "device/LiveChildren.h"
#include "device/PrivateFolder.h"
#include "output/Diagnostics.h"

namespace fenkconfig {

namespace {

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

bool readAll(int fd, std::string* bytes) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->append(buffer, static_cast<size_t>(n));
    }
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
    return writeAll(fd, out.bytes()) ? status : kChildFailed;
}

ChildAnswer runChild(const ChildRun& run, const ChildWork& work) {
    ChildAnswer answer;
    if (run.options.verbosity > 0 && !run.label.empty()) printDiagnostic(run.label);
    int fds[2];
    if (pipe(fds) != 0) {
        answer.error = std::string("cannot create a pipe: ") + strerror(errno);
        return answer;
    }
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
            close(fds[0]);
            // _exit: the child's stdio buffers and static objects are the parent's copies.
            _exit(childMain(run.options, work, fds[1]));
        }
        if (pid > 0 && !addLiveChild(pid, ChildKind::kFork)) {
            pid = -1;
            errno = EAGAIN;
        }
    }
    if (pid < 0) {
        answer.error = std::string("cannot start a process: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return answer;
    }
    close(fds[1]);
    bool read = readAll(fds[0], &answer.bytes);
    close(fds[0]);
    int status = waitForLiveChild(pid);
    if (status == -1) {
        answer.error = std::string("cannot wait for the store's process: ") + strerror(errno);
        return answer;
    }

    if (WIFSIGNALED(status)) {
        answer.error = std::string("the store's process died: ") + strsignal(WTERMSIG(status));
    } else if (!WIFEXITED(status) || !read ||
               (WEXITSTATUS(status) != kChildDone && WEXITSTATUS(status) != kChildFailed)) {
        answer.error = "the store's process ended without an answer";
    } else if (WEXITSTATUS(status) == kChildFailed) {
        ResultReader reader(answer.bytes);
        if (!reader.get(&answer.error) || !reader.atEnd()) {
            answer.error = "the store's process failed";
        }
    } else {
        answer.done = true;
        return answer;
    }
    answer.bytes.clear();
    return answer;
}

}  // namespace

std::vector<ChildAnswer> runChildren(const std::vector<ChildRun>& runs, const ChildWork& work) {
    std::vector<ChildAnswer> answers;
    for (const ChildRun& run : runs) answers.push_back(runChild(run, work));
    return answers;
}

}  // namespace fenkconfig
