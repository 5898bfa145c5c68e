#pragma once

// Starting a forked process that holds only the descriptors it is given.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <android-base/unique_fd.h>

#include "device/LiveChildren.h"

namespace fenkconfig {

// A process that has started, registered as a live child.
struct StartedProcess {
    pid_t pid = -1;
    android::base::unique_fd pidFd;  // readable once it has ended; none where the kernel has no pidfd
};

// Why a process did not start.
struct StartError {
    enum class Kind { kFork, kRegistryFull };
    Kind kind = Kind::kFork;
    int errnum = 0;
    std::string text;  // one line
};

// Forks a process that runs inChild and exits with what it returns, with every descriptor
// closed but those in keep and SIGKILL when this process ends, registered as a live child of
// kind. A kFork keeps this process's signal handlers and the mask from before, so that it
// cleans up after itself when the run ends; a kProgram starts with the signals it would have
// across exec: those caught back to their defaults, ignored ones still ignored, none blocked.
// Returns false with *error when it cannot start.
bool startProcess(const std::vector<int>& keep, const std::function<int()>& inChild, ChildKind kind,
                  StartedProcess* out, StartError* error);

}  // namespace fenkconfig
