#pragma once

// Host-only controls of the platform stand-in: the device root that absolute
// paths are mapped under, the property store, and log capture.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace android::host {

// Sets the directory that absolute device paths are mapped under; "" uses paths as they are.
void setDeviceRoot(const std::string& root);
// Returns root + path for an absolute path when a root is set; other paths unchanged.
std::string devicePath(const char* path);

// Removes every property, the recorded reads and writes, and every injected failure.
void clearProperties();
// Loads "name=value" (build.prop) and "[name]: [value]" (getprop output) lines; '#' starts a
// comment and later lines win. Returns false with *error set when the file cannot be read or a
// line is malformed; the lines before it are kept.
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
// Every line goes to sink, whatever the filter; an empty sink restores stderr. The sink is
// called with a lock held, so it must not log.
void setLogSink(LogSink sink);

// Returns the letter that log lines show for priority ('V', 'D', 'I', 'W', 'E', 'F', 'S'); '?' for
// a number that names none of them.
char priorityLetter(int priority);
// Returns the line as the log writes it to stderr, "<letter>/<tag>: <message>", without the
// newline; tag and message must not be null (a sink never gets null).
std::string logLine(int priority, const char* tag, const char* message);

}  // namespace android::host
