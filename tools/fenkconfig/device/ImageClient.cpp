/*
 * Asks an image's reader process for entries and directory names, and checks what comes back
 * before handing it on. begin takes the first connection and learns what the image holds. After
 * that a request goes from lookUp or list through ask, which sends a frame and waits for the
 * answer, to take, which decodes it. Two kinds of failure are kept apart: a Failure message fails
 * just the request it answers, while a broken, late or malformed answer goes to stop, which kills
 * the reader and keeps the reason in mEnded for later requests.
 */
#include "device/ImageClient.h"

#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <android-base/cmsg.h>

#include "device/LiveChildren.h"
#include "device/images/ImageFields.h"

namespace fenkconfig {

namespace {

using android::base::unique_fd;

// A name as the reader may send it: one entry of a path, no longer than a file system holds.
bool isSentName(const std::string& name) { return name.size() <= kMaxNameBytes && isPlainName(name); }

// Returns what is wrong with an entry as an answer, "" when nothing is.
std::string faultOf(const EntryAnswer& entry) {
    using Type = ImageEntry::Type;
    if (entry.type != Type::kLink && !entry.target.empty()) return "a link target for what is no link";
    if (entry.type != Type::kFile && !entry.bytes.empty()) return "bytes for what is no file";
    if (entry.type == Type::kFile) {
        if (entry.size > static_cast<uint64_t>(INT64_MAX)) return "a file of " + std::to_string(entry.size) + " bytes";
        // Past kMaxFileBytes the reader sends the size alone, so a file of kMaxFileBytes + 1
        // passes with no bytes and fails with any. Up to that limit the two must agree: a 12-byte
        // file comes with 12 bytes.
        uint64_t sent = entry.size <= kMaxFileBytes ? entry.size : 0;
        if (entry.bytes.size() != sent) {
            return "a file of " + std::to_string(entry.size) + " bytes with " + std::to_string(entry.bytes.size());
        }
    }
    if (entry.type == Type::kLink) {
        // The target must be as long as its size says: "lib/x86", 7 bytes, said to be 9 is
        // refused. A length of PATH_MAX is too long already, as a path needs room for its closing
        // NUL, and a NUL inside would cut the target short in a C call.
        if (entry.target.empty() || entry.target.size() >= PATH_MAX || entry.target.size() != entry.size ||
            entry.target.find('\0') != std::string::npos) {
            return "a link target of " + std::to_string(entry.target.size()) + " bytes, said to be " +
                   std::to_string(entry.size);
        }
    }
    return std::string();
}

}  // namespace

ImageClient::ImageClient(std::string label, pid_t reader, unique_fd door, long long limitMs)
    : mLabel(std::move(label)), mReader(reader), mStarter(getpid()), mDoor(std::move(door)), mLimitMs(limitMs) {}

ImageClient::~ImageClient() {
    // A forked child destroys its copy of the client too; without this test it would kill the
    // reader its parent still uses.
    if (getpid() != mStarter) return;
    mConnection.reset();
    mDoor.reset();
    kill(mReader, SIGKILL);
    waitForLiveChild(mReader);
}

bool ImageClient::stop(const std::string& why, std::string* error) {
    // Until this process reaps it, its pid names no other process.
    if (mEnded.empty()) kill(mReader, SIGKILL);
    // This marks the calling process alone. Others that share the reader learn of its end when
    // their own connection or the door fails.
    mEnded = why;
    mConnection.reset();
    *error = why;
    return false;
}

bool ImageClient::begin(unique_fd first, Holdings* holdings, std::string* error) {
    mConnection = std::move(first);
    mOwner = getpid();
    std::string body;
    Received got = receiveFrame(mConnection.get(), kMaxFrame, mLimitMs, &body);
    if (got == Received::kTimedOut) return stop("its reader took more than " + std::to_string(mLimitMs / 1000) + " s to open it", error);
    if (got != Received::kFrame) return stop("its reader ended before it said what the image holds", error);
    Failure failure;
    // A reader that cannot open the image sends a Failure where the Holdings would be, so that is
    // tried first and its text becomes the error.
    if (decode(body, &failure)) return stop(failure.text, error);
    if (!decode(body, holdings) || holdings->fileSystems.empty()) return stop("its reader said nothing it could hold", error);
    return true;
}

bool ImageClient::ask(const std::string& body, std::string* answer, std::string* error) {
    if (!mEnded.empty()) {
        *error = mEnded;
        return false;
    }
    if (mOwner != getpid()) {
        // The connection inherited from the parent is the parent's: the reader answers it there.
        mConnection.reset();
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            *error = std::string("cannot create a socket: ") + strerror(errno);
            // No stop here, as the reader has done nothing wrong. mOwner still differs from this
            // pid, so the next request tries again.
            return false;
        }
        // theirs closes at the end of this block, once the reader has been passed a copy. Left
        // open, it would hide the reader's death from the receive below, which would then wait out
        // the time limit.
        unique_fd mine(ends[0]), theirs(ends[1]);
        // The descriptor travels with one byte of data, since the reader takes a receive of 0
        // bytes for a closed door.
        char tag = 'c';
        if (android::base::SendFileDescriptors(mDoor, &tag, sizeof(tag), theirs.get()) != sizeof(tag)) {
            return stop("its reader has ended", error);
        }
        mConnection = std::move(mine);
        mOwner = getpid();
    }
    if (!sendFrame(mConnection.get(), body)) return stop("its reader has ended", error);
    // After a timeout or an oversized frame, the rest of the old answer could still arrive and be
    // read as the answer to the next request. Ending the reader rules that out.
    switch (receiveFrame(mConnection.get(), kMaxFrame, mLimitMs, answer)) {
        case Received::kFrame:
            return true;
        case Received::kTimedOut:
            return stop("its reader took more than " + std::to_string(mLimitMs / 1000) + " s and was stopped", error);
        case Received::kTooLarge:
            return stop("its reader sent an answer of more than the most it may, and was stopped", error);
        default:
            return stop("its reader has ended", error);
    }
}

template <typename Message>
bool ImageClient::take(const std::string& answer, Message* out, std::string* error) {
    Failure failure;
    // The reader stays up and mEnded stays empty, so a path that cannot be read does not spoil the
    // requests after it.
    if (decode(answer, &failure)) {
        *error = failure.text;
        return false;
    }
    if (!decode(answer, out)) return stop("its reader sent what is no answer, and was stopped", error);
    return true;
}

bool ImageClient::lookUp(uint32_t fs, const std::string& path, EntryAnswer* entry, std::string* error) {
    std::string answer;
    if (!ask(encode(LookUpRequest{fs, path}), &answer, error) || !take(answer, entry, error)) return false;
    std::string fault = faultOf(*entry);
    // stop returns false, so a fault makes the whole expression false. *entry has been filled by
    // then, so its content counts only when this returns true.
    return fault.empty() || stop("its reader sent " + fault + ", and was stopped", error);
}

bool ImageClient::list(uint32_t fs, const std::string& path, std::vector<std::string>* names, std::string* error) {
    std::string answer;
    NamesAnswer got;
    if (!ask(encode(ListRequest{fs, path, static_cast<uint32_t>(kMaxNames)}), &answer, error) ||
        !take(answer, &got, error)) {
        return false;
    }
    // The reader was asked to keep to kMaxNames and is held to it here. The answer is decoded into
    // got first, so a refused list leaves *names as it was.
    if (got.names.size() > kMaxNames) {
        return stop("its reader sent more names than asked for, and was stopped", error);
    }
    for (const std::string& name : got.names) {
        if (!isSentName(name)) return stop("its reader sent a name that is none: '" + name + "', and was stopped", error);
    }
    *names = std::move(got.names);
    return true;
}

}  // namespace fenkconfig
