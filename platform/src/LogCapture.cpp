// The log kept as text, through the host log's sink.

#include <hostplatform/LogCapture.h>
#include <hostplatform/HostPlatform.h>

namespace android::host {

LogCapture::LogCapture() {
    setLogSink([this](int priority, const char* tag, const char* message) {
        std::string line = logLine(priority, tag, message);
        std::lock_guard<std::mutex> guard(mLock);
        mLines.push_back(std::move(line));
    });
}

// Once the sink is gone no call of it is running, since the log calls it under its own lock.
LogCapture::~LogCapture() { setLogSink({}); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mLines;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> guard(mLock);
    mLines.clear();
}

}  // namespace android::host
