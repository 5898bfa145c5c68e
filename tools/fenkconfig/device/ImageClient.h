#pragma once

// A process's side of an image's reader: each process that resolves device paths (this one,
// a lane, a variant's child) talks to it over a connection of its own, made on its first
// request and passed to the reader through the door. Every answer is checked before it is
// used; a reader that ends, sends what it must not or takes longer than the time limit is
// ended, and every later request of this process fails.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <android-base/unique_fd.h>

#include "device/Messages.h"

namespace fenkconfig {

// How long a reader may take over one request: far more than any takes, even on a loaded
// machine in a sanitizer build.
constexpr long long kReaderLimitMs = 60 * 1000;

class ImageClient {
public:
    // A client of the reader process pid, reached through door, named label in messages.
    ImageClient(std::string label, pid_t reader, android::base::unique_fd door, long long limitMs = kReaderLimitMs);
    // In the process that started the reader: ends it and waits for it.
    ~ImageClient();
    ImageClient(const ImageClient&) = delete;
    ImageClient& operator=(const ImageClient&) = delete;

    // Takes first as this process's connection, on which the reader says first what the image
    // file holds. Returns false with *error, one line, when it cannot read it, or ended.
    bool begin(android::base::unique_fd first, Holdings* holdings, std::string* error);

    // Fills *entry with what the file system fs holds at path. Returns false with *error, one
    // line, when the image cannot be read there or the reader has ended.
    bool lookUp(uint32_t fs, const std::string& path, EntryAnswer* entry, std::string* error);

    // Fills *names with the names in the directory at path of the file system fs, none when
    // there is no such directory. Returns false with *error as lookUp.
    bool list(uint32_t fs, const std::string& path, std::vector<std::string>* names, std::string* error);

    // Returns the descriptors that a forked process needs to reach the reader.
    std::vector<int> descriptors() const { return {mDoor.get(), mConnection.get()}; }

private:
    // Sends body and receives the answer. Returns false with *error when there is none.
    bool ask(const std::string& body, std::string* answer, std::string* error);
    // Takes answer as what the request got: false with *error for a failure or a bad answer.
    template <typename Message>
    bool take(const std::string& answer, Message* out, std::string* error);
    // Ends the reader for the rest of the run; returns false with *error saying why.
    bool stop(const std::string& why, std::string* error);

    std::string mLabel;
    pid_t mReader;
    pid_t mStarter;  // the process that started it
    android::base::unique_fd mDoor;
    long long mLimitMs;
    pid_t mOwner = 0;  // the process whose connection mConnection is
    android::base::unique_fd mConnection;
    std::string mEnded;  // why the reader has ended, for this process
};

}  // namespace fenkconfig
