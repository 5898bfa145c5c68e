// The filter allows what the reader's loop and its parsers need, libext2fs and the C++ runtime
// included, once anything they set up lazily has been set up; nothing that opens, executes,
// forks, connects or names a path.

#include "device/Confinement.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <seccomp.h>

namespace fenkconfig {

namespace {

// Far more than any build's images take to read; a reader that loops stops here.
constexpr rlim_t kCpuSeconds = 600;
// The largest file it sends (16 MiB) a few times over, and the metadata of any real image.
constexpr rlim_t kAddressSpace = 1ull << 30;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool fail(std::string* error, const std::string& what, int errnum) {
    *error = what + ": " + strerror(errnum);
    return false;
}

bool limit(int resource, rlim_t value) {
    struct rlimit limit = {value, value};
    return setrlimit(resource, &limit) == 0;
}

struct Allowed {
    int syscall;
    int argument;      // -1: any arguments
    uint64_t mask;     // the argument masked with it
    uint64_t value;    // must equal this
};

}  // namespace

bool confineReader(int imageFd, std::string* error) {
    if (!limit(RLIMIT_CPU, kCpuSeconds) || !limit(RLIMIT_FSIZE, 0) || !limit(RLIMIT_NPROC, 0) ||
        !limit(RLIMIT_CORE, 0) || (!kSanitized && !limit(RLIMIT_AS, kAddressSpace))) {
        return fail(error, "cannot limit the reader", errno);
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fail(error, "cannot confine the reader", errno);
    const Allowed allowed[] = {
            {SCMP_SYS(pread64), 0, 0xffffffffull, static_cast<uint32_t>(imageFd)},
            {SCMP_SYS(recvmsg), -1, 0, 0},
            {SCMP_SYS(recvfrom), -1, 0, 0},
            {SCMP_SYS(sendmsg), -1, 0, 0},
            {SCMP_SYS(sendto), -1, 0, 0},
            {SCMP_SYS(poll), -1, 0, 0},
            {SCMP_SYS(ppoll), -1, 0, 0},
            {SCMP_SYS(brk), -1, 0, 0},
            {SCMP_SYS(mmap), 2, PROT_EXEC, 0},
            {SCMP_SYS(mprotect), 2, PROT_EXEC, 0},
            {SCMP_SYS(munmap), -1, 0, 0},
            {SCMP_SYS(mremap), -1, 0, 0},
            {SCMP_SYS(madvise), -1, 0, 0},
            {SCMP_SYS(futex), -1, 0, 0},
            {SCMP_SYS(clock_gettime), -1, 0, 0},
            {SCMP_SYS(close), -1, 0, 0},
            {SCMP_SYS(exit), -1, 0, 0},
            {SCMP_SYS(exit_group), -1, 0, 0},
            {SCMP_SYS(rt_sigreturn), -1, 0, 0},
    };
    std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_KILL_PROCESS), seccomp_release);
    if (filter == nullptr) return fail(error, "cannot confine the reader", ENOMEM);
    for (const Allowed& rule : allowed) {
        int added = rule.argument < 0
                            ? seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, rule.syscall, 0)
                            : seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, rule.syscall, 1,
                                               SCMP_CMP64(static_cast<unsigned>(rule.argument), SCMP_CMP_MASKED_EQ,
                                                          rule.mask, rule.value));
        if (added != 0) return fail(error, "cannot confine the reader", -added);
    }
    // The sanitizers' runtime tells whether memory can be read by writing it into a pipe, and
    // asks for the signal stack (never setting one) before anything that does not return.
    if (kSanitized) {
        int added = seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(pipe2), 0);
        if (added == 0) added = seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(write), 0);
        if (added == 0) {
            added = seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(sigaltstack), 1, SCMP_CMP64(0, SCMP_CMP_EQ, 0, 0));
        }
        if (added != 0) return fail(error, "cannot confine the reader", -added);
    }
    int loaded = seccomp_load(filter.get());
    if (loaded != 0) return fail(error, "cannot confine the reader", -loaded);
    return true;
}

}  // namespace fenkconfig
