#pragma once

// The one framing of every message between the processes of a run: its length as 4 bytes, in
// this machine's order (both ends are this program), and then its body. A frame's length is
// checked before anything is allocated for it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fenkconfig {

// Sends body as one frame over the socket fd, without SIGPIPE. Returns false when the body is
// longer than a frame holds, the peer has gone or fd fails.
bool sendFrame(int fd, std::string_view body);

enum class Received { kFrame, kEnd, kTooLarge, kBroken, kTimedOut };

// Receives one frame of at most maxBytes into *body. Waits at most limitMs (-1: no limit) in
// all, counting no more than a second for any one wait, so that a run stopped and resumed (as
// with Ctrl-Z) is not taken for a silent peer. Returns kEnd when the peer closed before a
// frame began, kBroken when it closed or failed inside one.
Received receiveFrame(int fd, size_t maxBytes, long long limitMs, std::string* body);

enum class Split { kFrame, kPartial, kTooLarge };

// For bytes read as they came: takes the frame that starts at *at in received, of at most
// maxBytes, as *body and moves *at past it. Returns kPartial when it has not all come yet.
Split splitFrame(std::string_view received, size_t* at, size_t maxBytes, std::string_view* body);

}  // namespace fenkconfig
