/*
 * Moves length-prefixed messages over a socket, where one send or recv may carry only part of what
 * was asked. sendAll and receiveAll loop until the count is met; sendFrame and receiveFrame use
 * them first for the length, then for the body. splitFrame parses the same layout from bytes
 * already collected, without touching a socket.
 */
#include "device/Frames.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace fenkconfig {

namespace {

using Length = uint32_t;

bool sendAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t n = send(fd, data, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Fills count bytes at out from fd, waiting as receiveFrame says. Returns how many came before
// the peer closed, or -1 on a failure or when the time is up (*timedOut).
long long receiveAll(int fd, char* out, size_t count, long long limitMs, long long* spentMs, bool* timedOut) {
    size_t got = 0;
    while (got < count) {
        if (limitMs >= 0) {
            if (*spentMs >= limitMs) {
                *timedOut = true;
                return -1;
            }
            struct pollfd wait = {fd, POLLIN, 0};
            long long before = nowMs();
            // Waits in slices of at most a second, each charged as at most a second: a limit of
            // 2500 gives slices of 1000, 1000 and 500, and a process stopped for a minute during
            // the first loses only 1000.
            int ready = poll(&wait, 1, static_cast<int>(std::min(1000LL, limitMs - *spentMs)));
            *spentMs += std::min(1000LL, std::max(0LL, nowMs() - before));
            if (ready < 0 && errno != EINTR) return -1;
            if (ready <= 0) continue;
        }
        ssize_t n = recv(fd, out + got, count - got, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long long>(got);
}

}  // namespace

bool sendFrame(int fd, std::string_view body) {
    // A longer body would have its length cut to 32 bits, and the peer would read the rest as new
    // frames.
    if (body.size() > std::numeric_limits<Length>::max()) return false;
    Length length = static_cast<Length>(body.size());
    return sendAll(fd, reinterpret_cast<const char*>(&length), sizeof(length)) && sendAll(fd, body.data(), body.size());
}

Received receiveFrame(int fd, size_t maxBytes, long long limitMs, std::string* body) {
    long long spentMs = 0;
    bool timedOut = false;
    Length length = 0;
    long long got = receiveAll(fd, reinterpret_cast<char*>(&length), sizeof(length), limitMs, &spentMs, &timedOut);
    if (timedOut) return Received::kTimedOut;
    if (got == 0) return Received::kEnd;
    // One to three bytes of the length, or the -1 of a failure.
    if (got != static_cast<long long>(sizeof(length))) return Received::kBroken;
    if (length > maxBytes) return Received::kTooLarge;
    body->resize(length);
    // spentMs carries on from the length, so the limit covers the whole frame. A length of 0
    // returns at once as an empty frame.
    got = receiveAll(fd, body->data(), length, limitMs, &spentMs, &timedOut);
    if (timedOut) return Received::kTimedOut;
    return got == static_cast<long long>(length) ? Received::kFrame : Received::kBroken;
}

Split splitFrame(std::string_view received, size_t* at, size_t maxBytes, std::string_view* body) {
    Length length;
    // *at must not lie past the end of received, or the subtraction wraps. On kPartial it stays
    // where it was, so the caller can retry with more bytes.
    if (received.size() - *at < sizeof(length)) return Split::kPartial;
    memcpy(&length, received.data() + *at, sizeof(length));
    if (length > maxBytes) return Split::kTooLarge;
    if (received.size() - *at - sizeof(length) < length) return Split::kPartial;
    *body = received.substr(*at + sizeof(length), length);
    *at += sizeof(length) + length;
    return Split::kFrame;
}

}  // namespace fenkconfig
