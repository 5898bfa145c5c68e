#pragma once

// A temporary device tree for one test: files written under a fresh device
// root, a clean property store, and every log line captured.

#include <string>
#include <utility>
#include <vector>

namespace fenktest {

struct LogLine {
    int priority;
    std::string tag;
    std::string message;
};

class TestDevice {
public:
    // Makes a fresh device root, clears every property and starts capturing the log.
    TestDevice();
    // Removes the tree and restores the host platform (no root, stderr log).
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    // Returns the host directory that device paths are mapped under.
    const std::string& root() const { return mRoot; }
    // Writes content to the device path (e.g. "/vendor/etc/fenk_config.ini"), making directories.
    void write(const std::string& devicePath, const std::string& content);
    // Sets properties as if the device had booted with them.
    void setProperties(const std::vector<std::pair<std::string, std::string>>& props);

    // Returns every log line since the last clearLog, in order.
    std::vector<LogLine> log() const;
    // Returns the messages of the lines since the last clearLog, optionally of one priority.
    std::vector<std::string> messages(int priority = -1) const;
    void clearLog();

private:
    std::string mRoot;
};

}  // namespace fenktest
