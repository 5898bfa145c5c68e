// Only async-signal-safe calls run in the handler: the registry is a fixed array of lock-free
// atomics, and the folder is removed with plain system calls.

#include "device/LiveChildren.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "device/PrivateFolder.h"

namespace fenkconfig {

namespace {

// SIGPIPE: the reader of the output has gone, as in `fenkconfig matrix | head`.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// Far more than the children one run has at once: one per parallel job, each with a program.
constexpr size_t kSlots = 1024;
// How long a forked child has to clean up after itself before it is killed.
constexpr int kGraceTicks = 200;  // of 10 ms

// A slot holds pid * 2 + 1 for a program, pid * 2 for a fork, 0 when free: one atomic, so
// that a handler never sees a pid without its kind.
std::atomic<long> gSlots[kSlots];
std::atomic<bool> gEnding{false};

static_assert(std::atomic<long>::is_always_lock_free, "the handler reads the slots");

long entry(pid_t pid, ChildKind kind) { return static_cast<long>(pid) * 2 + (kind == ChildKind::kProgram); }

pid_t pidOf(long value) { return static_cast<pid_t>(value / 2); }
bool isProgram(long value) { return value % 2 == 1; }

// Returns true once pid has ended (or is not a child), without waiting for it.
bool hasEnded(pid_t pid) {
    pid_t got;
    do {
        got = waitpid(pid, nullptr, WNOHANG);
    } while (got < 0 && errno == EINTR);
    return got == pid || got < 0;
}

// Ends every live child at once: programs are killed, forks get the signal and share one grace
// period to clean up after themselves, after which those still running are killed too.
void endChildren(int signal) {
    for (std::atomic<long>& slot : gSlots) {
        long value = slot.load();
        if (value > 0) kill(pidOf(value), isProgram(value) ? SIGKILL : signal);
    }
    for (int tick = 0; tick < kGraceTicks; ++tick) {
        bool running = false;
        for (std::atomic<long>& slot : gSlots) {
            long value = slot.load();
            if (value <= 0) continue;
            if (hasEnded(pidOf(value))) {
                slot.store(0);
            } else {
                running = true;
            }
        }
        if (!running) return;
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    for (std::atomic<long>& slot : gSlots) {
        long value = slot.load();
        if (value <= 0) continue;
        kill(pidOf(value), SIGKILL);
        while (waitpid(pidOf(value), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void onSignal(int signal) {
    if (gEnding.exchange(true)) return;  // another thread is ending the run already
    endChildren(signal);
    removePrivateFolderOnSignal();
    _exit(128 + signal);
}

}  // namespace

void endRunOnSignals() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals) {
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

HeldSignals::HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &mBefore);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &mBefore, nullptr); }

bool addLiveChild(pid_t pid, ChildKind kind) {
    for (std::atomic<long>& slot : gSlots) {
        long free = 0;
        if (slot.compare_exchange_strong(free, entry(pid, kind))) return true;
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
}

int waitForLiveChild(pid_t pid) {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return -1;
    }
    for (std::atomic<long>& slot : gSlots) {
        long value = slot.load();
        if (value > 0 && value / 2 == pid && slot.compare_exchange_strong(value, 0)) break;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

void forgetParentsChildren() {
    for (std::atomic<long>& slot : gSlots) slot.store(0);
}

}  // namespace fenkconfig
