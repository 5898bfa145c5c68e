// Children are started by lanes: forked processes, one per job, each with one child at work at
// a time. A fork costs the more the more memory the forking process has mapped, and this
// process's memory grows with every answer it keeps; a lane stays the size this process had
// when the runs began, and the lanes fork side by side.
//
// Each child sends its answer as one frame over a socket and its stderr over a pipe; its lane
// reads them as they fill, so that no child waits on a full pipe, and sends the whole answer on.
// This process hands each lane a run when it asks for one, keeps the answers in the runs' order
// whatever order they come in, and starts a new lane for the runs left when one dies. Every
// message between them is a frame of fields (device/Frames.h, device/Fields.h).

#include "device/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include <android-base/unique_fd.h>

#include "device/Fields.h"
#include "device/Frames.h"
#include "device/LiveChildren.h"
#include "device/ProcessStart.h"

namespace fenkconfig {

namespace {

using android::base::unique_fd;

constexpr int kEnded = 0;
constexpr int kBroken = 2;  // could not say what it had to

// A child's answer as it goes over the socket: its log comes apart, on its stderr.
struct SentAnswer {
    ChildAnswer& answer;
    template <typename Fields>
    bool fields(Fields& f) {
        return f(answer.done) && f(answer.bytes) && f(answer.error);
    }
};

// What a lane tells this process: that it is ready for a run, or a run's answer.
struct LaneNews {
    bool ready = false;
    uint64_t run = 0;
    ChildAnswer answer;
    template <typename Fields>
    bool fields(Fields& f) {
        SentAnswer sent{answer};
        return f(ready) && f(run) && f(sent) && f(answer.log);
    }
};

// What this process hands a lane.
struct HandedRun {
    uint64_t run = 0;
    template <typename Fields>
    bool fields(Fields& f) {
        return f(run);
    }
};

// The largest frame of each: a child's answer has a few fields besides its bytes, and a lane's
// news carries that and the child's log.
constexpr size_t kMaxAnswerFrame = kMaxAnswerBytes + 4096;
constexpr size_t kMaxNewsFrame = kMaxAnswerFrame + kMaxAnswerBytes + 4096;
constexpr size_t kMaxHandedFrame = 64;

// Returns why a child that ended with status gave no answer; status -1 is a wait that failed,
// with errno saying why.
std::string whyNoAnswer(int status) {
    if (status == -1) return std::string("cannot wait for the store's process: ") + strerror(errno);
    if (WIFSIGNALED(status)) return std::string("the store's process died: ") + strsignal(WTERMSIG(status));
    return kNoAnswer;
}

// Runs in the child; returns its exit status.
int childMain(size_t run, const ChildWork& work, int socket) {
    ChildAnswer answer;
    try {
        answer.done = work(run, &answer.bytes, &answer.error);
    } catch (const std::exception& e) {
        answer.done = false;
        answer.error = e.what();
    }
    if (!answer.done) answer.bytes.clear();
    fflush(stderr);
    return sendFrame(socket, encodeFields(SentAnswer{answer})) ? kEnded : kBroken;
}

// The descriptors that every process of the run keeps: stdio and the caller's.
std::vector<int> kept(const std::vector<int>& keep, std::initializer_list<int> more) {
    std::vector<int> fds = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    fds.insert(fds.end(), keep.begin(), keep.end());
    fds.insert(fds.end(), more.begin(), more.end());
    return fds;
}

// Returns false with *error saying why, for a process that did not start.
bool notStarted(const StartError& why, std::string* error) {
    *error = why.text;
    return false;
}

// A child that runs, and what it has sent so far.
struct Live {
    size_t run;
    StartedProcess process;
    unique_fd answerFd;
    unique_fd logFd;
    std::string received;  // the answer's frame, as it comes
    ChildAnswer answer;
    bool readFailed = false;
    bool tooMuch = false;

    // Returns true while the child may still send something.
    bool working() const { return answerFd.get() >= 0 || logFd.get() >= 0; }
};

// Starts the child of run, holding only what keep and its own ends give it; returns false with
// *error when it cannot.
bool start(size_t run, const ChildWork& work, const std::vector<int>& keep, Live* live, std::string* error) {
    int answerEnds[2], logPipe[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answerEnds) != 0) {
        *error = std::string("cannot create a socket: ") + strerror(errno);
        return false;
    }
    unique_fd answerRead(answerEnds[0]), answerWrite(answerEnds[1]);
    if (pipe2(logPipe, O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + strerror(errno);
        return false;
    }
    unique_fd logRead(logPipe[0]), logWrite(logPipe[1]);
    auto inChild = [&] {
        if (dup2(logWrite.get(), STDERR_FILENO) < 0) return kBroken;
        int status = childMain(run, work, answerWrite.get());
        // The lane sees both ends close now, rather than once the kernel has taken this process's
        // memory apart, and starts its next child meanwhile.
        for (int fd : {answerWrite.get(), logWrite.get(), static_cast<int>(STDERR_FILENO)}) close(fd);
        return status;
    };
    StartError why;
    if (!startProcess(kept(keep, {answerWrite.get(), logWrite.get()}), inChild, ChildKind::kFork, &live->process,
                      &why)) {
        return notStarted(why, error);
    }
    live->answerFd = std::move(answerRead);
    live->logFd = std::move(logRead);
    return true;
}

// The most that one read takes.
constexpr size_t kReadChunk = 65536;

// Reads what is there on fd into *bytes, which holds at most most bytes: past them it sets
// *tooMuch. Closes fd at its end, on an error, which sets *failed, or past the bound.
void readSome(unique_fd* fd, std::string* bytes, size_t most, bool* failed, bool* tooMuch) {
    char buffer[kReadChunk];
    ssize_t n = read(fd->get(), buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n > 0 && bytes->size() + static_cast<size_t>(n) <= most) {
        bytes->append(buffer, static_cast<size_t>(n));
        return;
    }
    if (n > 0) *tooMuch = true;
    if (n < 0) *failed = true;
    fd->reset();
}

// Waits for the child whose answer and log have both ended, and fills in its answer.
void finish(Live* live) {
    ChildAnswer& answer = live->answer;
    int status = waitForLiveChild(live->process.pid);
    size_t at = 0;
    std::string_view frame;
    SentAnswer sent{answer};
    if (live->tooMuch) {
        answer.error = "the store's process sent more than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB";
    } else if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != kEnded || live->readFailed) {
        answer.error = whyNoAnswer(status);
    } else if (splitFrame(live->received, &at, kMaxAnswerFrame, &frame) != Split::kFrame ||
               at != live->received.size() || !decodeFields(frame, &sent)) {
        answer.done = false;
        answer.error = kNoAnswer;
    }
    if (!answer.done) answer.bytes.clear();
    live->received.clear();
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

// Adds each live child's answer socket, log pipe and, once it has sent everything, its pidfd.
std::vector<size_t> watch(const std::vector<Live>& live, Poll* poll) {
    std::vector<size_t> at;
    for (const Live& child : live) {
        at.push_back(poll->add(child.answerFd.get()));
        at.push_back(poll->add(child.logFd.get()));
        at.push_back(poll->add(child.working() ? -1 : child.process.pidFd.get()));
    }
    return at;
}

// Reads what came from the children and moves each child that has ended into *ended. A child's
// exit takes the kernel a while (its memory is unmapped), so no child is waited for until its
// pidfd says that it has ended.
void take(std::vector<Live>* live, const Poll& poll, const std::vector<size_t>& at, std::vector<Live>* ended) {
    for (size_t i = live->size(); i-- > 0;) {
        Live& child = (*live)[i];
        if (poll.ready(at[3 * i])) {
            readSome(&child.answerFd, &child.received, kMaxAnswerFrame + sizeof(uint32_t), &child.readFailed,
                     &child.tooMuch);
        }
        if (poll.ready(at[3 * i + 1])) {
            readSome(&child.logFd, &child.answer.log, kMaxAnswerBytes, &child.readFailed, &child.tooMuch);
        }
        // Without a pidfd, a child that has sent everything is waited for at once.
        if (child.working() || (child.process.pidFd.get() >= 0 && !poll.ready(at[3 * i + 2]))) continue;
        finish(&child);
        ended->push_back(std::move(child));
        live->erase(live->begin() + static_cast<long>(i));
    }
}

bool sendNews(int socket, size_t run, ChildAnswer&& answer) {
    LaneNews news;
    news.run = run;
    news.answer = std::move(answer);
    return sendFrame(socket, encodeFields(news));
}

// Runs in a lane: starts a child for each run handed over on socket, one at work at a time, and
// sends back each answer. Returns the lane's exit status once no run is left and every child
// has ended. Neither the lane nor this process gets SIGPIPE from the other's end: a lane that
// dies is the runner's to report, not a reason to end the run.
int laneMain(size_t runs, const ChildWork& work, const std::vector<int>& keep, int socket) {
    std::vector<Live> live;
    bool open = true;    // more runs may be handed over
    bool asked = false;  // one is asked for
    while (open || !live.empty()) {
        if (open && !asked && std::none_of(live.begin(), live.end(), [](const Live& c) { return c.working(); })) {
            LaneNews ready;
            ready.ready = true;
            if (!sendFrame(socket, encodeFields(ready))) return kBroken;
            asked = true;
        }
        Poll poll;
        size_t handed = poll.add(asked ? socket : -1);
        std::vector<size_t> at = watch(live, &poll);
        if (!poll.wait()) return kBroken;
        std::vector<Live> ended;
        take(&live, poll, at, &ended);
        for (Live& child : ended) {
            if (!sendNews(socket, child.run, std::move(child.answer))) return kBroken;
        }
        if (!poll.ready(handed)) continue;
        asked = false;
        std::string body;
        HandedRun handedRun;
        // The end of the socket, or anything but a run, says that no run is left.
        if (receiveFrame(socket, kMaxHandedFrame, -1, &body) != Received::kFrame || !decodeFields(body, &handedRun) ||
            handedRun.run >= runs) {
            open = false;
            continue;
        }
        Live child;
        child.run = handedRun.run;
        if (start(child.run, work, keep, &child, &child.answer.error)) {
            live.push_back(std::move(child));
        } else if (!sendNews(socket, child.run, std::move(child.answer))) {
            return kBroken;
        }
    }
    return kEnded;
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
            // Moved out, so that its bytes go once it is taken: assigning an empty answer would
            // keep each string's buffer, a whole answer's worth for every run until the end.
            ChildAnswer taken = std::move(mAnswers[mTaken]);
            mTake(mTaken, std::move(taken));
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
    StartedProcess process;
    unique_fd socket;  // closed once the lane has sent everything
    bool handing = true;  // runs may still go to it
    bool asking = false;  // it is ready for a run
    std::string received;
    std::vector<size_t> given;  // handed over, not yet answered
};

// Starts a lane; returns false with *error when it cannot.
bool startLane(size_t runs, const ChildWork& work, const std::vector<int>& keep, Lane* lane, std::string* error) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = std::string("cannot create a socket: ") + strerror(errno);
        return false;
    }
    unique_fd mine(ends[0]), theirs(ends[1]);
    // The lane holds no other lane's socket, so each sees the end of its runs.
    auto inLane = [&] { return laneMain(runs, work, keep, theirs.get()); };
    StartError why;
    if (!startProcess(kept(keep, {theirs.get()}), inLane, ChildKind::kFork, &lane->process, &why)) {
        return notStarted(why, error);
    }
    lane->socket = std::move(mine);
    return true;
}

// Takes every whole frame that lane has sent: each answer into *arrived, and whether the lane
// asks for a run. A frame that is not a lane's news ends the lane.
void takeNews(Lane* lane, Arrivals* arrived) {
    std::string& bytes = lane->received;
    size_t at = 0;
    std::string_view frame;
    Split split;
    while ((split = splitFrame(bytes, &at, kMaxNewsFrame, &frame)) == Split::kFrame) {
        LaneNews news;
        if (!decodeFields(frame, &news)) {
            split = Split::kTooLarge;
            break;
        }
        if (news.ready) {
            lane->asking = true;
            continue;
        }
        auto given = std::find(lane->given.begin(), lane->given.end(), news.run);
        if (given == lane->given.end()) continue;  // not a run this lane was handed
        lane->given.erase(given);
        arrived->put(news.run, std::move(news.answer));
    }
    bytes.erase(0, at);
    if (split == Split::kTooLarge) {
        kill(lane->process.pid, SIGKILL);
        lane->socket.reset();
    }
}

// Waits for the lane whose socket has ended; the runs it was handed and did not answer get why.
void endLane(Lane* lane, Arrivals* arrived) {
    std::string why = whyNoAnswer(waitForLiveChild(lane->process.pid));
    for (size_t run : lane->given) arrived->fail(run, why);
}

// Hands each lane that asks the next run, or tells it that none is left.
void handOut(std::vector<Lane>* lanes, size_t runs, const Arrivals& arrived, size_t* next) {
    for (Lane& lane : *lanes) {
        if (!lane.asking) continue;
        if (*next < runs && *next >= arrived.taken() + kAheadMost) break;
        lane.asking = false;
        if (*next < runs && sendFrame(lane.socket.get(), encodeFields(HandedRun{*next}))) {
            lane.given.push_back((*next)++);
        } else if (lane.handing) {
            shutdown(lane.socket.get(), SHUT_WR);
            lane.handing = false;
        }
    }
}

// Waits for news from the lanes and takes it; each lane that has ended is waited for and
// removed.
void hear(std::vector<Lane>* lanes, Arrivals* arrived) {
    Poll poll;
    std::vector<size_t> at;
    for (const Lane& lane : *lanes) {
        at.push_back(poll.add(lane.socket.get()));
        at.push_back(poll.add(lane.socket.get() >= 0 ? -1 : lane.process.pidFd.get()));
    }
    // Nothing could be told apart any more; the lanes die with this process.
    if (!poll.wait()) throw std::system_error(errno, std::generic_category(), "cannot wait for the store's processes");
    for (size_t i = lanes->size(); i-- > 0;) {
        Lane& lane = (*lanes)[i];
        if (poll.ready(at[2 * i])) {
            bool failed = false, tooMuch = false;  // the lane's end: what it did not answer says so below
            // A whole frame not yet taken, and the start of the next.
            readSome(&lane.socket, &lane.received, kMaxNewsFrame + sizeof(uint32_t) + kReadChunk, &failed, &tooMuch);
            if (lane.socket.get() >= 0) takeNews(&lane, arrived);
        }
        if (lane.socket.get() >= 0 || (lane.process.pidFd.get() >= 0 && !poll.ready(at[2 * i + 1]))) continue;
        endLane(&lane, arrived);
        lanes->erase(lanes->begin() + static_cast<long>(i));
    }
}

}  // namespace

int defaultJobs() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0) return 1;
    return std::min(std::max(1, CPU_COUNT(&cpus)), kMaxJobs);
}

void runChildren(size_t runs, const ChildWork& work, const std::vector<int>& keep, int jobs, const TakeAnswer& take) {
    Arrivals arrived(runs, take);
    size_t most = std::min(static_cast<size_t>(jobs > 0 ? jobs : defaultJobs()), runs);
    std::vector<Lane> lanes;
    size_t next = 0;
    while (next < runs || !lanes.empty()) {
        // A lane that died is replaced while runs are left; where none can start, the run says why.
        while (lanes.size() < most && next < runs) {
            Lane lane;
            std::string error;
            if (!startLane(runs, work, keep, &lane, &error)) {
                if (lanes.empty()) arrived.fail(next++, error);
                break;
            }
            lanes.push_back(std::move(lane));
        }
        handOut(&lanes, runs, arrived, &next);
        if (!lanes.empty()) hear(&lanes, &arrived);
    }
}

}  // namespace fenkconfig
