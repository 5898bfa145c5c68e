#include "device/ProcessStart.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace fenkconfig {

namespace {

constexpr int kNotStarted = 127;

// Closes every descriptor from first to last (inclusive).
void closeFrom(unsigned first, unsigned last) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0) == 0) return;
    // Kernels before 5.9: one at a time, up to the most this process may hold.
    struct rlimit limit;
    unsigned most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < INT_MAX ? static_cast<unsigned>(limit.rlim_cur) : 1u << 20;
    for (unsigned fd = first; fd <= std::min(last, most); ++fd) close(static_cast<int>(fd));
}

void closeAllBut(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    unsigned next = 0;
    for (int fd : keep) {
        if (fd < 0) continue;
        if (static_cast<unsigned>(fd) > next) closeFrom(next, static_cast<unsigned>(fd) - 1);
        next = static_cast<unsigned>(fd) + 1;
    }
    closeFrom(next, UINT_MAX);
}

void resetSignals(ChildKind kind, const sigset_t& before) {
    if (kind == ChildKind::kFork) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        if (signal == SIGKILL || signal == SIGSTOP || sigaction(signal, nullptr, &action) != 0) continue;
        if (action.sa_handler == SIG_IGN || action.sa_handler == SIG_DFL) continue;
        action = {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

bool startProcess(const std::vector<int>& keep, const std::function<int()>& inChild, ChildKind kind,
                  StartedProcess* out, StartError* error) {
    // Whatever stdio holds now would otherwise be written twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    pid_t parent = getpid();
    pid_t pid;
    {
        HeldSignals held;
        pid = fork();
        if (pid == 0) {
            // A parent that ended before the signal was asked for is gone already.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(kNotStarted);
            forgetParentsChildren();
            closeAllBut(keep);
            resetSignals(kind, held.before());
            // _exit: the child's stdio buffers and static objects are the parent's copies.
            _exit(inChild());
        }
        if (pid < 0) {
            *error = {StartError::Kind::kFork, errno, std::string("cannot start a process: ") + strerror(errno)};
            return false;
        }
        if (!addLiveChild(pid, kind)) {
            *error = {StartError::Kind::kRegistryFull, EAGAIN, "cannot start a process: too many at once"};
            return false;
        }
    }
    out->pid = pid;
    out->pidFd.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    return true;
}

}  // namespace fenkconfig
