#include "device/ExternalTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <android-base/unique_fd.h>

#include "device/LiveChildren.h"
#include "device/PrivateFolder.h"

extern char** environ;

namespace fenkconfig {

namespace {

constexpr size_t kKeptOutput = 64 * 1024;  // enough for the last line of any tool's complaint

std::string lastLine(std::string output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    size_t newline = output.rfind('\n');
    return newline == std::string::npos ? output : output.substr(newline + 1);
}

// Starts argv with stdin from /dev/null and stdout and stderr into writeEnd, registered as a
// live child. Returns 0 with *pid set, or the error number.
int spawnTool(const std::vector<std::string>& argv, int writeEnd, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int spawned;
    {
        HeldSignals held;
        // The program starts with the mask from before the block and the signals' defaults.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &held.before());
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        spawned = posix_spawnp(pid, args[0], &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (spawned == 0 && !addLiveChild(*pid, ChildKind::kProgram)) spawned = EAGAIN;
    }
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// Returns what the program wrote until it closed its end, at most about the last kKeptOutput
// bytes of it.
std::string readKept(int readEnd) {
    std::string kept;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(readEnd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        kept.append(buffer, static_cast<size_t>(n));
        if (kept.size() > 2 * kKeptOutput) kept.erase(0, kept.size() - kKeptOutput);
    }
    return kept;
}

}  // namespace

bool runTool(const std::vector<std::string>& argv, std::string* error, std::string* output) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = std::string("cannot run ") + argv[0] + ": " + strerror(errno);
        return false;
    }
    android::base::unique_fd readEnd(ends[0]);
    android::base::unique_fd writeEnd(ends[1]);
    pid_t pid;
    int spawned = spawnTool(argv, writeEnd.get(), &pid);
    writeEnd.reset();  // so that the read ends when the program's copies close
    if (spawned != 0) {
        *error = std::string("cannot run ") + argv[0] + ": " + strerror(spawned);
        return false;
    }
    std::string kept = readKept(readEnd.get());
    readEnd.reset();
    int status = waitForLiveChild(pid);
    if (status == -1) {
        *error = std::string("cannot wait for ") + argv[0] + ": " + strerror(errno);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (output != nullptr) *output = std::move(kept);
        return true;
    }
    std::string line = lastLine(kept);
    if (line.empty()) {
        line = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status));
    }
    *error = argv[0] + ": " + line;
    return false;
}

bool runConfined(const std::vector<std::string>& argv, const std::string& input,
                 const std::string& writable, unsigned long long maxFileSize, std::string* error,
                 std::string* output) {
    // The sandbox's root is an empty tmpfs; only the system's programs and libraries are
    // added, so that a tool misled by its input can neither read the user's files nor write
    // outside /out.
    std::vector<std::string> sandbox = {
            "bwrap", "--unshare-all", "--die-with-parent", "--new-session", "--clearenv",
            "--setenv", "PATH", "/usr/sbin:/usr/bin:/sbin:/bin", "--setenv", "LC_ALL", "C",
            "--ro-bind", "/usr", "/usr", "--ro-bind-try", "/lib", "/lib", "--ro-bind-try", "/lib64", "/lib64",
            "--ro-bind-try", "/bin", "/bin", "--ro-bind-try", "/sbin", "/sbin",
            "--ro-bind-try", "/etc/ld.so.cache", "/etc/ld.so.cache", "--dev", "/dev",
            "--ro-bind", programPath(input), "/image"};
    if (!writable.empty()) {
        sandbox.insert(sandbox.end(), {"--bind", programPath(writable), "/out"});
    }
    sandbox.insert(sandbox.end(), {"--chdir", "/", "prlimit", "--fsize=" + std::to_string(maxFileSize), "--"});
    sandbox.insert(sandbox.end(), argv.begin(), argv.end());
    std::string why;
    if (runTool(sandbox, &why, output)) return true;
    std::string said = why.rfind("bwrap: ", 0) == 0 ? why.substr(7) : why;
    // bwrap says why it cannot make the sandbox in lines of its own; the tool is then not run.
    if (why.rfind("cannot run bwrap", 0) == 0 || said.rfind("bwrap: ", 0) == 0) {
        *error = "the bubblewrap sandbox that " + argv[0] + " runs in cannot be made here (" + why + ")";
    } else {
        *error = argv[0] + ": " + said;
    }
    return false;
}

}  // namespace fenkconfig
