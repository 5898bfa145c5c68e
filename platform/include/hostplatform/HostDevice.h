#pragma once

// A device for one test, fuzz run, benchmark or tool run: the directory that device paths are
// mapped under, the files in it, and the properties it boots with. The platform sees the device
// that booted last; a benchmark may keep several and boot each in turn.

#include <map>
#include <string>
#include <vector>

namespace android::host {

class HostDevice {
public:
    // Makes a fresh directory under the temporary directory and boots on it with no properties;
    // the directory goes with the device. Throws std::runtime_error when it cannot be made.
    HostDevice();
    // Boots on the existing directory root with no properties; the directory is left as it is.
    explicit HostDevice(std::string root);
    // Unmaps the root and clears every property, whichever device booted last, then removes the
    // directory when this device made it.
    ~HostDevice();
    HostDevice(const HostDevice&) = delete;
    HostDevice& operator=(const HostDevice&) = delete;

    // Returns the host directory that device paths are mapped under.
    const std::string& root() const { return mRoot; }
    // Writes content to the absolute devicePath (e.g. "/vendor/etc/fenk_config.ini") under the
    // root, making its directories. Throws std::runtime_error when it cannot.
    void write(const std::string& devicePath, const std::string& content) const;

    // Boots anew: device paths map under this root and properties becomes the whole property
    // store, each set with setProperty; every other property, the recorded reads and writes and
    // every injected failure are gone. "ro." names are write-once, so a device whose properties
    // change boots again with the whole changed set. Throws std::runtime_error naming the first
    // property that setProperty refuses.
    void boot(const std::map<std::string, std::string>& properties);

    // Returns every property_set call since the last boot as "name=value -> result", in order.
    std::vector<std::string> propertyWriteLines() const;

private:
    HostDevice(std::string root, bool ownsRoot);

    std::string mRoot;
    bool mOwnsRoot;
};

}  // namespace android::host
