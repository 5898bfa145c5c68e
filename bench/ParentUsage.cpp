// Runs a command and writes what its own process used, apart from every process it starts: the
// wall time to its end, its CPU time and its peak resident memory. They are read when the
// process exits, with its memory still mapped: the command is traced for that one stop (and the
// signals it gets, which go on to it), its children are not.
// Usage: fenk_parent_usage OUT COMMAND [ARG...]; OUT gets "WALL_MS CPU_MS PEAK_KB", and the exit
// status is the command's.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Returns the CPU time that pid has run, user and system, from its scheduler statistics.
double cpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return ns / 1e6;
}

// Returns pid's peak resident memory in KiB.
long peakKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fenk_parent_usage OUT COMMAND [ARG...]\n");
        return 2;
    }
    double start = nowMs();
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);  // the stop at its exec
    if (!WIFSTOPPED(status)) return 2;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    double cpu = -1;
    long peak = -1;
    double wall = -1;
    while (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            wall = nowMs() - start;
            cpu = cpuMs(pid);
            peak = peakKb(pid);
        } else if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            signal = WSTOPSIG(status);  // a signal for the command: it goes on to it
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    std::ofstream(argv[1]) << static_cast<long>(wall) << ' ' << static_cast<long>(cpu) << ' ' << peak << '\n';
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
