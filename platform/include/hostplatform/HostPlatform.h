#pragma once

// Host-only controls of the platform stand-in: the device tree that absolute
// paths resolve in, the property store, and log capture.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <hostplatform/ReaderLimits.h>

namespace android::host {

// A partition laid over /NAME of the device tree, its files taken out of an image into a folder
// as lookups reach them.
struct Partition {
    std::string name;    // the top-level directory it covers, e.g. "vendor"
    std::string folder;  // the host folder holding what has been taken out so far
    std::string label;   // how messages name the partition, e.g. "out/vendor.img"
    std::string shown;   // how messages start a path in it: "out/vendor.img:" ("" for label
                         // and ':'), "target_files.zip:VENDOR" for a zip's folder
    // Puts the entry at path (inside the partition, without links, e.g. "etc/x.ini") into folder
    // when the partition has one; returns false with *error naming the image when it cannot be
    // read. Empty when folder already holds the whole partition.
    std::function<bool(const std::string& path, std::string* error)> takeOut;
    // Fills *names with the names in the partition's directory at path, from the image, without
    // taking them out; false with *error as takeOut. Empty when folder holds the whole partition.
    std::function<bool(const std::string& path, std::vector<std::string>* names, std::string* error)>
            list;
};

// Sets the device tree: root, with each partition over /NAME, replacing the earlier one and
// forgetting what was reported. Absolute device paths then resolve as on the device: component
// by component, every link followed inside the tree (an absolute target from its root), /product,
// /system_ext and /odm in system/ or vendor/ when the tree has no such directory. A link whose
// ".." would leave the tree, or more than 40 links on the way, is reported and treated as missing.
// "" as root uses paths as they are and ignores the partitions.
void setDeviceView(const std::string& root, std::vector<Partition> partitions);
// Sets the device tree to root alone, as setDeviceView(root, {}).
void setDeviceRoot(const std::string& root);
// Returns the host path that an absolute device path resolves to, or where a missing file would
// be; "" when a link on the way leaves the tree or loops, or an image cannot be read. Relative
// paths, and every path when no root is set, unchanged.
std::string devicePath(const char* path);
// Opens what an absolute device path resolves to, with open's flags (the descriptor is opened
// anew, so O_NONBLOCK keeps a FIFO from blocking the open). Returns the descriptor, or -1 with
// errno set: ENOENT when the path resolves to nothing. Relative paths, and every path when no
// root is set, are opened as they are.
int openDevicePath(const char* path, int flags);
// Returns the names in the directory that a device path resolves to, "." and ".." left out, in no
// particular order; none when it is no directory. In a partition they come from its image.
std::vector<std::string> listDeviceDirectory(const std::string& path);
// Returns the file in the tree that an absolute device path resolves to as messages name it
// ("ROOT/vendor/etc/x.ini", or "IMAGE:/etc/x.ini" in a partition), "" when it resolves to nothing;
// other paths, and every path when no root is set, unchanged.
std::string treeFile(const std::string& path);

// The library's loads under a device root hand the reader a descriptor path. Returns message
// with that path of the load in progress replaced by the file in the tree; for a reader error
// callback. Other text is unchanged.
std::string withTreeFile(const std::string& message);

using ReportSink = std::function<void(const std::string& message)>;
// Sends what the device root reports (links that leave the tree, loop or dangle, files it does not
// hand the reader, partitions it cannot read), each message once per device tree, to sink; an
// empty sink restores stderr. The sink is called with a lock held, so it must not use the device
// root.
void setReportSink(ReportSink sink);

// Removes every property, the recorded reads and writes, and every injected failure.
void clearProperties();
// Reads a property file with fenkconfig's reader (PropertyFiles.h: build.prop or getprop form,
// later lines win, imports not followed) and sets each property with setProperty. Returns false
// with *error set when the file or one of its lines cannot be read (the properties of the lines
// before it are set) or the property service refuses one (the others are set).
bool loadProperties(const std::string& file, std::string* error);
// Sets one property with property_set's rules (legal name, ro. write-once, value length) and
// returns what property_set would; unlike property_set it is not recorded in propertyWrites.
int setProperty(const std::string& name, const std::string& value);
// Returns true when name is one the property service accepts: letters, digits and . - _ : @,
// not starting or ending with '.', and without "..".
bool isLegalPropertyName(const std::string& name);
// Returns every property that is set.
std::map<std::string, std::string> properties();

struct PropertyWrite {
    std::string name, value;
    int result;
};
// Returns every property_set call since the last clearProperties, in order.
std::vector<PropertyWrite> propertyWrites();

struct PropertyRead {
    std::string name, value;  // value is empty when the property is not set
};
// Returns every property read since the last clearProperties, in order.
std::vector<PropertyRead> propertyReads();

// property_set(name, ...) returns error from now on; 0 lifts it.
void failPropertySet(const std::string& name, int error);

using LogSink = std::function<void(int priority, const char* tag, const char* message)>;
// Every line of minPriority and above goes to sink, whatever the filter, and no other line is
// made; an empty sink restores stderr. The sink is called with a lock held, so it must not log.
void setLogSink(LogSink sink, int minPriority = 0);
// Returns true when ANDROID_LOG_TAGS ("*:d", "tag:i *:s"; info and above when unset) lets a
// line of priority and tag through: the filter of the lines that go to stderr.
bool logTagsPass(int priority, const char* tag);

// Returns the letter that log lines show for priority ('V', 'D', 'I', 'W', 'E', 'F', 'S'); '?' for
// a number that names none of them.
char priorityLetter(int priority);
// Returns the line as the log writes it to stderr, "<letter>/<tag>: <message>", without the
// newline; tag and message must not be null (a sink never gets null).
std::string logLine(int priority, const char* tag, const char* message);

}  // namespace android::host
