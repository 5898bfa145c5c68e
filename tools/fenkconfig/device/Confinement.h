#pragma once

// The confinement of a process that parses bytes it cannot trust.

#include <string>

namespace fenkconfig {

// Confines this process for good: from now on it may read the descriptor imageFd (at an
// offset), send and receive on the sockets it holds, poll, manage its memory (never
// executable), and exit; any other system call kills it with SIGSYS. Also no new privileges,
// no file written, no process started, no core dump, a backstop on its CPU time and, where no
// sanitizer needs the room, on its address space. Call it with every other descriptor closed.
// Returns false with *error when the kernel refuses a step: the process must not go on then.
bool confineReader(int imageFd, std::string* error);

}  // namespace fenkconfig
