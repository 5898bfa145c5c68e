// A record goes over the pipe as its field count and then each field as its length and its
// bytes, all lengths as native 32-bit numbers: parent and child are the same program.

#include "device/ChildProcess.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "device/Device.h"
#include "device/Images.h"
#include "device/LiveChildren.h"
#include "device/PrivateFolder.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

constexpr int kChildDone = 0;
constexpr int kChildFailed = 2;  // the only record holds the message

void putLength(std::string* bytes, size_t length) {
    uint32_t n = static_cast<uint32_t>(length);
    bytes->append(reinterpret_cast<const char*>(&n), sizeof(n));
}

std::string encode(const Records& records) {
    std::string bytes;
    for (const Record& record : records) {
        putLength(&bytes, record.size());
        for (const std::string& field : record) {
            putLength(&bytes, field.size());
            bytes += field;
        }
    }
    return bytes;
}

bool getLength(const std::string& bytes, size_t* at, size_t* length) {
    uint32_t n;
    if (bytes.size() - *at < sizeof(n)) return false;
    memcpy(&n, bytes.data() + *at, sizeof(n));
    *at += sizeof(n);
    *length = n;
    return true;
}

// Returns false when bytes end inside a record.
bool decode(const std::string& bytes, Records* records) {
    size_t at = 0;
    while (at < bytes.size()) {
        size_t count;
        if (!getLength(bytes, &at, &count)) return false;
        Record record;
        for (size_t i = 0; i < count; ++i) {
            size_t length;
            if (!getLength(bytes, &at, &length) || bytes.size() - at < length) return false;
            record.push_back(bytes.substr(at, length));
            at += length;
        }
        records->push_back(std::move(record));
    }
    return true;
}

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
    Records records;
    std::string error;
    int status = kChildDone;
    try {
        if (!setUpDevice(options, &error) || !work(&records, &error)) {
            records = {{error}};
            status = kChildFailed;
        } else if (imageReadFailed()) {
            records = {{"a partition image could not be read where the load reached"}};
            status = kChildFailed;
        }
    } catch (const std::exception& e) {
        records = {{e.what()}};
        status = kChildFailed;
    }
    removePrivateFolder();  // _exit leaves it otherwise
    return writeAll(fd, encode(records)) ? status : kChildFailed;
}

}  // namespace

const char* field(bool value) { return value ? "1" : "0"; }

bool isSet(const std::string& field) { return field == "1"; }

bool runInChild(const Options& options, const std::string& label, const ChildWork& work,
                Records* out, std::string* error) {
    if (options.verbosity > 0 && !label.empty()) {
        fprintf(stderr, "fenkconfig: %s\n", escaped(label).c_str());
    }
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("cannot create a pipe: ") + strerror(errno);
        return false;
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
            _exit(childMain(options, work, fds[1]));
        }
        if (pid > 0 && !addLiveChild(pid, ChildKind::kFork)) {
            pid = -1;
            errno = EAGAIN;
        }
    }
    if (pid < 0) {
        *error = std::string("cannot start a process: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    close(fds[1]);
    std::string bytes;
    bool read = readAll(fds[0], &bytes);
    close(fds[0]);
    int status = waitForLiveChild(pid);
    if (status == -1) {
        *error = std::string("cannot wait for the store's process: ") + strerror(errno);
        return false;
    }

    Records records;
    bool complete = read && decode(bytes, &records);
    if (WIFSIGNALED(status)) {
        *error = std::string("the store's process died: ") + strsignal(WTERMSIG(status));
    } else if (!WIFEXITED(status) || !complete ||
               (WEXITSTATUS(status) != kChildDone && WEXITSTATUS(status) != kChildFailed)) {
        *error = "the store's process ended without an answer";
    } else if (WEXITSTATUS(status) == kChildFailed) {
        *error = records.size() == 1 && records[0].size() == 1 ? records[0][0]
                                                               : "the store's process failed";
    } else {
        *out = std::move(records);
        return true;
    }
    return false;
}

}  // namespace fenkconfig
