#pragma once

// The run's live child processes, so that a signal that ends the run ends them too.

#include <signal.h>
#include <sys/types.h>

namespace fenkconfig {

enum class ChildKind {
    kFork,     // a copy of this program: it gets the signal and cleans up after itself
    kProgram,  // an external program or an image's reader: it is killed, having nothing to clean up
};

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE end the run: each live child is ended and waited
// for, the private folder is removed and the process exits with 128 plus the signal. A signal
// that was ignored when the run started stays ignored (nohup).
void endRunOnSignals();

// Blocks those signals while it lives, so that a child started in between is registered
// before a handler can look for it.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // Returns the signal mask from before, for a child that must start without the block.
    const sigset_t& before() const { return mBefore; }

private:
    sigset_t mBefore;
};

// Registers pid as a live child; call it under HeldSignals, right after the child starts.
// Returns false when the registry is full: the child has then been killed and reaped.
bool addLiveChild(pid_t pid, ChildKind kind);

// Waits for a registered child to end, unregisters it and then reaps it, so that its pid is
// never signalled after it could be reused. Returns its wait status, or -1 with errno set.
int waitForLiveChild(pid_t pid);

// In a newly forked child: forgets the parent's children, which are not its own.
void forgetParentsChildren();

}  // namespace fenkconfig
