#pragma once

// The process that reads one image file for the whole run. It is confined before it parses a
// byte of the file, and serves one connection per client process: a client makes a socket
// pair and passes one end through the door, a socket that every process of the run inherits.
// It answers one request at a time: an entry, a file's bytes with it, or a directory's names.

#include <string>

#include <android-base/unique_fd.h>

#include "device/ProcessStart.h"

namespace fenkconfig {

// A reader that has started.
struct StartedReader {
    StartedProcess process;
    android::base::unique_fd door;   // the clients' end
    android::base::unique_fd first;  // this process's connection; its first message says what
                                     // the file holds, or why nothing can be read of it
};

// Starts the reader of the image file open in image. Returns false with *error, one line, when
// it cannot start.
bool startImageReader(android::base::unique_fd image, StartedReader* out, std::string* error);

// The reader's work in the process that holds image, door and first and nothing else: confines
// itself, opens what the file holds, says so on first and serves its connections until every
// client has gone. Returns its exit status.
int serveImage(android::base::unique_fd image, int door, int first);

}  // namespace fenkconfig
