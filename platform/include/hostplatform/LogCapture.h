#pragma once

// The log of a test or run, kept as text: every line, whatever the filter, as the log would
// write it to stderr.

#include <mutex>
#include <string>
#include <vector>

namespace android::host {

class LogCapture {
public:
    // Captures every line from now on, whatever ANDROID_LOG_TAGS says. One capture at a time:
    // a second one takes the log from the first.
    LogCapture();
    // Ends the capture; lines go to stderr again, filtered.
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns every line since the capture began or was last cleared, as "D/tag: message", in
    // the order they were logged.
    std::vector<std::string> lines() const;
    // Forgets the lines captured so far.
    void clear();

private:
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};

}  // namespace android::host
