// Children are started by lanes: forked processes, one per job, each with one child at work at
// a time. A fork costs the more the more memory the forking process has mapped, and this
// process's memory grows with every answer it keeps; a lane stays the size this process had
// when the runs began, and the lanes fork side by side.
//
// Each child sends its answer over one pipe and its stderr over another; its lane reads them
// as they fill, so that no child waits on a full pipe, and sends the whole answer on. This
// process hands each lane a run when it asks for one, keeps the answers in the runs' order
// whatever order they come in, and starts a new lane for the runs left when one dies.

#include "device/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include <android-base/file.h>
#include <android-base/unique_fd.h>

#include "device/Device.h"
#include "device/Images.h"
#include "device/LiveChildren.h"
#include "device/PrivateFolder.h"

namespace fenkconfig {

namespace {

using android::base::unique_fd;

constexpr int kChildDone = 0;
constexpr int kChildFailed = 2;  // the only field is the message

// Returns why a child that ended with status gave no answer; status -1 is a wait that failed,
// with errno saying why.
std::string whyNoAnswer(int status) {
    if (status == -1) return std::string("cannot wait for the store's process: ") + strerror(errno);
    if (WIFSIGNALED(status)) return std::string("the store's process died: ") + strsignal(WTERMSIG(status));
    return "the store's process ended without an answer";
}

// Runs in the child; returns its exit status.
int childMain(const DeviceSettings& device, const ChildWork& work, int fd) {
    ResultWriter out;
    std::string error;
    int status = kChildDone;
    try {
        if (!setUpDevice(device, &error)) {
            status = kChildFailed;
        } else {
            work(device, &out);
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
    fflush(stderr);
    return android::base::WriteFully(fd, out.bytes().data(), out.bytes().size()) ? status : kChildFailed;
}

// A child that runs, and what it has sent so far.
struct Live {
    size_t run;
    pid_t pid;
    unique_fd answerFd;
    unique_fd logFd;
    unique_fd pidFd;  // readable once the child has ended; none where the kernel has no pidfd
    ChildAnswer answer;
    bool readFailed = false;

    // Returns true while the child may still send something.
    bool working() const { return answerFd.get() >= 0 || logFd.get() >= 0; }
};

// Forks a process that runs inChild, with the signal mask from before, and exits with what it
// returns; registered as a live child. Returns its pid and pidfd (-1 where the kernel has none),
// or false with *error when it cannot start.
bool forkLive(const std::function<int()>& inChild, pid_t* pid, unique_fd* pidFd, std::string* error) {
    // Whatever stdio holds now would otherwise be written twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    {
        HeldSignals held;
        *pid = fork();
        if (*pid == 0) {
            forgetParentsChildren();
            pthread_sigmask(SIG_SETMASK, &held.before(), nullptr);
            // _exit: the child's stdio buffers and static objects are the parent's copies.
            _exit(inChild());
        }
        if (*pid > 0 && !addLiveChild(*pid, ChildKind::kFork)) {
            *pid = -1;
            errno = EAGAIN;
        }
    }
    if (*pid < 0) {
        *error = std::string("cannot start a process: ") + strerror(errno);
        return false;
    }
    pidFd->reset(static_cast<int>(syscall(SYS_pidfd_open, *pid, 0)));
    return true;
}

// Starts the child of run, which first closes notForChild (its lane's own socket); returns false
// with *error when it cannot.
bool start(const ChildRun& run, const ChildWork& work, const std::vector<int>& notForChild, Live* live,
           std::string* error) {
    int answerPipe[2], logPipe[2];
    if (pipe2(answerPipe, O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + strerror(errno);
        return false;
    }
    unique_fd answerRead(answerPipe[0]), answerWrite(answerPipe[1]);
    if (pipe2(logPipe, O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + strerror(errno);
        return false;
    }
    unique_fd logRead(logPipe[0]), logWrite(logPipe[1]);
    pid_t lane = getpid();
    auto inChild = [&] {
        // A lane that is killed takes its child with it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != lane) return kChildFailed;
        for (int fd : notForChild) close(fd);
        if (dup2(logWrite.get(), STDERR_FILENO) < 0) return kChildFailed;
        int status = childMain(run.device, work, answerWrite.get());
        // The lane sees both pipes end now, rather than once the kernel has taken this process's
        // memory apart, and starts its next child meanwhile.
        for (int fd : {answerWrite.get(), logWrite.get(), static_cast<int>(STDERR_FILENO)}) close(fd);
        return status;
    };
    if (!forkLive(inChild, &live->pid, &live->pidFd, error)) return false;
    live->answerFd = std::move(answerRead);
    live->logFd = std::move(logRead);
    return true;
}

// Reads what is there on fd into *bytes; closes fd at its end or on an error, which sets
// *failed.
void readSome(unique_fd* fd, std::string* bytes, bool* failed) {
    char buffer[65536];
    ssize_t n = read(fd->get(), buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n > 0) {
        bytes->append(buffer, static_cast<size_t>(n));
        return;
    }
    if (n < 0) *failed = true;
    fd->reset();
}

// Waits for the child whose pipes have both ended, and fills in its answer.
void finish(Live* live) {
    ChildAnswer& answer = live->answer;
    int status = waitForLiveChild(live->pid);
    if (status == -1 || !WIFEXITED(status) || live->readFailed ||
        (WEXITSTATUS(status) != kChildDone && WEXITSTATUS(status) != kChildFailed)) {
        answer.error = whyNoAnswer(status);
    } else if (WEXITSTATUS(status) == kChildFailed) {
        ResultReader reader(answer.bytes);
        if (!reader.get(&answer.error) || !reader.atEnd()) answer.error = "the store's process failed";
    } else {
        answer.done = true;
        return;
    }
    answer.bytes.clear();
}

// One poll over some descriptors: add() each (a closed one, -1, is left out so that poll is
// never given more than the process holds), wait(), then ready() of what add() returned.
class Poll {
public:
    size_t add(int fd) {
        if (fd < 0) return static_cast<size_t>(-1);
        mFds.push_back({fd, POLLIN, 0});
        return mFds.size() - 1;
    }
    // Returns false, with errno, when poll fails other than by a signal, which it retries.
    bool wait() { return TEMP_FAILURE_RETRY(poll(mFds.data(), mFds.size(), -1)) >= 0; }
    bool ready(size_t entry) const { return entry < mFds.size() && mFds[entry].revents != 0; }

private:
    std::vector<pollfd> mFds;
};

// Adds each live child's answer pipe, log pipe and, once it has sent everything, its pidfd.
std::vector<size_t> watch(const std::vector<Live>& live, Poll* poll) {
    std::vector<size_t> at;
    for (const Live& child : live) {
        at.push_back(poll->add(child.answerFd.get()));
        at.push_back(poll->add(child.logFd.get()));
        at.push_back(poll->add(child.working() ? -1 : child.pidFd.get()));
    }
    return at;
}

// Reads what came on the children's pipes and moves each child that has ended into *ended. A
// child's exit takes the kernel a while (its memory is unmapped), so no child is waited for
// until its pidfd says that it has ended.
void take(std::vector<Live>* live, const Poll& poll, const std::vector<size_t>& at, std::vector<Live>* ended) {
    for (size_t i = live->size(); i-- > 0;) {
        Live& child = (*live)[i];
        if (poll.ready(at[3 * i])) readSome(&child.answerFd, &child.answer.bytes, &child.readFailed);
        if (poll.ready(at[3 * i + 1])) readSome(&child.logFd, &child.answer.log, &child.readFailed);
        // Without a pidfd, a child that has sent everything is waited for at once.
        if (child.working() || (child.pidFd.get() >= 0 && !poll.ready(at[3 * i + 2]))) continue;
        finish(&child);
        ended->push_back(std::move(child));
        live->erase(live->begin() + static_cast<long>(i));
    }
}

// A lane and this process share a socket. The lane sends frames of an 8-byte length and the
// fields: kReady when it has no child at work, kAnswered with a run's index and its answer. This
// process answers kReady with a run's index, 8 bytes, or by shutting its side for writing when
// no run is left. Neither gets SIGPIPE from the other's end: a lane that dies is the runner's
// to report, not a reason to end the run.
constexpr size_t kReady = 0;
constexpr size_t kAnswered = 1;

bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string asBytes(uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof(value)); }

bool sendFrame(int fd, const ResultWriter& fields) { return sendAll(fd, asBytes(fields.bytes().size()) + fields.bytes()); }

bool sendAnswer(int fd, size_t run, const ChildAnswer& answer) {
    ResultWriter fields;
    fields.putCount(kAnswered);
    fields.putCount(run);
    fields.put(answer.done);
    fields.put(answer.bytes);
    fields.put(answer.error);
    fields.put(answer.log);
    return sendFrame(fd, fields);
}

// Runs in a lane: starts a child for each run handed over on socket, one at work at a time, and
// sends back each answer. Returns the lane's exit status once no run is left and every child
// has ended.
int laneMain(const std::vector<ChildRun>& runs, const ChildWork& work, int socket) {
    std::vector<Live> live;
    bool open = true;    // more runs may be handed over
    bool asked = false;  // one is asked for
    while (open || !live.empty()) {
        if (open && !asked && std::none_of(live.begin(), live.end(), [](const Live& c) { return c.working(); })) {
            ResultWriter ready;
            ready.putCount(kReady);
            if (!sendFrame(socket, ready)) return kChildFailed;
            asked = true;
        }
        Poll poll;
        size_t handed = poll.add(asked ? socket : -1);
        std::vector<size_t> at = watch(live, &poll);
        if (!poll.wait()) return kChildFailed;
        std::vector<Live> ended;
        take(&live, poll, at, &ended);
        for (const Live& child : ended) {
            if (!sendAnswer(socket, child.run, child.answer)) return kChildFailed;
        }
        if (!poll.ready(handed)) continue;
        uint64_t run = 0;
        ssize_t n = recv(socket, &run, sizeof(run), MSG_WAITALL);
        if (n < 0 && errno == EINTR) continue;
        asked = false;
        if (n != static_cast<ssize_t>(sizeof(run)) || run >= runs.size()) {
            open = false;
            continue;
        }
        Live child;
        child.run = run;
        if (start(runs[run], work, {socket}, &child, &child.answer.error)) {
            live.push_back(std::move(child));
        } else if (!sendAnswer(socket, child.run, child.answer)) {
            return kChildFailed;
        }
    }
    return kChildDone;
}

// The answers that have come in, handed on in the runs' order: each as soon as it and every
// one before it are in.
class Arrivals {
public:
    Arrivals(size_t runs, const TakeAnswer& take) : mAnswers(runs), mIn(runs, false), mTake(take) {}

    void put(size_t run, ChildAnswer&& answer) {
        mAnswers[run] = std::move(answer);
        mIn[run] = true;
        while (mTaken < mIn.size() && mIn[mTaken]) {
            mTake(mTaken, std::move(mAnswers[mTaken]));
            mAnswers[mTaken] = ChildAnswer();
            ++mTaken;
        }
    }
    void fail(size_t run, const std::string& why) {
        ChildAnswer answer;
        answer.error = why;
        put(run, std::move(answer));
    }
    // Returns how many answers have been handed on: those of the first runs.
    size_t taken() const { return mTaken; }

private:
    std::vector<ChildAnswer> mAnswers;
    std::vector<bool> mIn;
    const TakeAnswer& mTake;
    size_t mTaken = 0;
};

// How far past the first run whose answer is not in yet runs are handed out, so that one slow
// run does not make every answer after it wait in memory.
constexpr size_t kAheadMost = 256;

// A lane as this process sees it.
struct Lane {
    pid_t pid = -1;
    unique_fd socket;  // closed once the lane has sent everything
    unique_fd pidFd;
    bool handing = true;  // runs may still go to it
    bool asking = false;  // it is ready for a run
    std::string received;
    std::vector<size_t> given;  // handed over, not yet answered
};

// Starts a lane beside lanes; returns false with *error when it cannot.
bool startLane(const std::vector<ChildRun>& runs, const ChildWork& work, std::vector<Lane>* lanes, Lane* lane,
               std::string* error) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = std::string("cannot create a socket: ") + strerror(errno);
        return false;
    }
    unique_fd mine(ends[0]), theirs(ends[1]);
    auto inLane = [&] {
        // Another lane sees the end of its runs only when every copy of its socket is closed.
        for (Lane& other : *lanes) {
            other.socket.reset();
            other.pidFd.reset();
        }
        mine.reset();
        return laneMain(runs, work, theirs.get());
    };
    if (!forkLive(inLane, &lane->pid, &lane->pidFd, error)) return false;
    lane->socket = std::move(mine);
    return true;
}

// Takes every whole frame that lane has sent: each answer into *arrived, and whether the lane
// asks for a run.
void takeFrames(Lane* lane, Arrivals* arrived) {
    std::string& bytes = lane->received;
    size_t at = 0;
    while (bytes.size() - at >= sizeof(uint64_t)) {
        uint64_t length;
        memcpy(&length, bytes.data() + at, sizeof(length));
        if (bytes.size() - at - sizeof(length) < length) break;
        std::string fields = bytes.substr(at + sizeof(length), length);
        at += sizeof(length) + length;
        ResultReader reader(fields);
        size_t kind = 0, run = 0;
        if (!reader.getCount(&kind)) continue;
        if (kind == kReady) {
            lane->asking = true;
            continue;
        }
        ChildAnswer answer;
        if (kind != kAnswered || !reader.getCount(&run) || !reader.get(&answer.done) || !reader.get(&answer.bytes) ||
            !reader.get(&answer.error) || !reader.get(&answer.log) || !reader.atEnd()) {
            continue;
        }
        auto given = std::find(lane->given.begin(), lane->given.end(), run);
        if (given == lane->given.end()) continue;  // not a run this lane was handed
        lane->given.erase(given);
        arrived->put(run, std::move(answer));
    }
    bytes.erase(0, at);
}

// Waits for the lane whose socket has ended; the runs it was handed and did not answer get why.
void endLane(Lane* lane, Arrivals* arrived) {
    std::string why = whyNoAnswer(waitForLiveChild(lane->pid));
    for (size_t run : lane->given) arrived->fail(run, why);
}

}  // namespace

int defaultJobs() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0) return 1;
    return std::min(std::max(1, CPU_COUNT(&cpus)), kMaxJobs);
}

void runChildren(const std::vector<ChildRun>& runs, const ChildWork& work, int jobs, const TakeAnswer& take) {
    Arrivals arrived(runs.size(), take);
    std::string error;
    if (!runs.empty() && !makePrivateFolder(&error)) {
        for (size_t run = 0; run < runs.size(); ++run) arrived.fail(run, error);
        return;
    }
    size_t most = std::min(static_cast<size_t>(jobs > 0 ? jobs : defaultJobs()), runs.size());
    std::vector<Lane> lanes;
    size_t next = 0;
    while (next < runs.size() || !lanes.empty()) {
        // A lane that died is replaced while runs are left; where none can start, the run says why.
        while (lanes.size() < most && next < runs.size()) {
            Lane lane;
            if (!startLane(runs, work, &lanes, &lane, &error)) {
                if (lanes.empty()) arrived.fail(next++, error);
                break;
            }
            lanes.push_back(std::move(lane));
        }
        // Each lane that asks gets the next run, or is told that none is left.
        for (Lane& lane : lanes) {
            if (!lane.asking) continue;
            if (next < runs.size() && next >= arrived.taken() + kAheadMost) break;
            lane.asking = false;
            if (next < runs.size() && sendAll(lane.socket.get(), asBytes(next))) {
                lane.given.push_back(next++);
            } else if (lane.handing) {
                shutdown(lane.socket.get(), SHUT_WR);
                lane.handing = false;
            }
        }
        if (lanes.empty()) continue;
        Poll poll;
        std::vector<size_t> at;
        for (const Lane& lane : lanes) {
            at.push_back(poll.add(lane.socket.get()));
            at.push_back(poll.add(lane.socket.get() >= 0 ? -1 : lane.pidFd.get()));
        }
        // Nothing could be told apart any more; the lanes die with this process.
        if (!poll.wait()) {
            throw std::system_error(errno, std::generic_category(), "cannot wait for the store's processes");
        }
        for (size_t i = lanes.size(); i-- > 0;) {
            Lane& lane = lanes[i];
            if (poll.ready(at[2 * i])) {
                bool failed = false;  // the lane's end: what it did not answer says so below
                readSome(&lane.socket, &lane.received, &failed);
                if (lane.socket.get() >= 0) takeFrames(&lane, &arrived);
            }
            if (lane.socket.get() >= 0 || (lane.pidFd.get() >= 0 && !poll.ready(at[2 * i + 1]))) continue;
            endLane(&lane, &arrived);
            lanes.erase(lanes.begin() + static_cast<long>(i));
        }
    }
}

}  // namespace fenkconfig
