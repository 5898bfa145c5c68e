// The system property service: one store per process, thread-safe, with the
// platform's rules for names, value lengths and read-only properties.

#include <cutils/properties.h>
#include <android-base/properties.h>
#include <android-base/strings.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/PropertyFiles.h>

#include <cstring>
#include <mutex>

namespace android::host {
namespace {

// One lock guards all four members. failures maps a name to the result that setting it is forced
// to return; writes and reads keep their entries in call order until clearProperties().
struct Store {
    std::mutex lock;
    std::map<std::string, std::string> values;
    std::map<std::string, int> failures;
    std::vector<PropertyWrite> writes;
    std::vector<PropertyRead> reads;
};

Store& store() {
    static Store* s = new Store;  // never destroyed: properties may be read during static teardown
    return *s;
}

// Returns the value of name ("" when unset) and records the read.
std::string read(const char* name) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    std::string key = name != nullptr ? name : "";
    auto it = s.values.find(key);
    std::string value = it != s.values.end() ? it->second : std::string();
    // The record holds what the store gave, before a caller puts its default in place, so an unset
    // property and an empty one look the same in it.
    s.reads.push_back({key, value});
    return value;
}

bool startsWithRo(const std::string& name) { return android::base::StartsWith(name, "ro."); }

}  // namespace

bool isLegalPropertyName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.back() == '.') return false;
    if (name.find("..") != std::string::npos) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_' || c == ':' || c == '@';
        if (!ok) return false;
    }
    return true;
}

// This is the one way to make a "ro." property settable again, since set() refuses any that has a
// value.
void clearProperties() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.values.clear();
    s.failures.clear();
    s.writes.clear();
    s.reads.clear();
}

bool loadProperties(const std::string& file, std::string* error) {
    PropertyFiles files(false);  // a host file: no device tree to follow an import into
    files.keepNotes(false);
    std::string why;
    bool loaded = files.readFile(file, &why);
    // The loop runs even after a failed read, so properties taken before a bad line are still set.
    // Each name comes once with its last value, because PropertyFiles merges repeats; a "ro." name
    // listed twice in the file is therefore not refused for that.
    for (const Property& property : files.properties()) {
        int result = setProperty(property.name, property.value);
        // Only the first error is kept: a refusal does not replace a read error or an earlier
        // refusal, and the remaining properties are still set.
        if (result != 0 && loaded) {
            why = property.origin + ": the property service refuses " + property.name + " (" +
                  std::to_string(result) + ")";
            loaded = false;
        }
    }
    if (!loaded && error != nullptr) *error = why;
    return loaded;
}

// Returns a copy made under the lock, so the caller can walk it while other threads set
// properties.
std::map<std::string, std::string> properties() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.values;
}

std::vector<PropertyWrite> propertyWrites() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.writes;
}

std::vector<PropertyRead> propertyReads() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.reads;
}

// A nonzero error becomes the result of every later set of this name, through property_set or
// setProperty, and the value stays as it was; 0 lifts this.
void failPropertySet(const std::string& name, int error) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (error == 0) {
        s.failures.erase(name);
    } else {
        s.failures[name] = error;
    }
}

}  // namespace android::host


extern "C" int property_get(const char* key, char* value, const char* default_value) {
    std::string v = android::host::read(key);
    const char* src = v.c_str();
    size_t len = v.size();
    // A property set to "" gets the default just like one that was never set.
    if (len == 0) {
        src = default_value != nullptr ? default_value : "";
        len = strlen(src);
    }
    // Value and default are both cut to fit, so the caller's buffer needs PROPERTY_VALUE_MAX bytes
    // at most. With that at 92, a "ro." value of 100 bytes comes back as its first 91 and a NUL,
    // and 91 is returned.
    if (len > PROPERTY_VALUE_MAX - 1) len = PROPERTY_VALUE_MAX - 1;
    memcpy(value, src, len);
    value[len] = '\0';
    return static_cast<int>(len);
}

// The words must match exactly, so "TRUE", "2" or an unset property gives default_value.
extern "C" int8_t property_get_bool(const char* key, int8_t default_value) {
    std::string v = android::host::read(key);
    if (v == "1" || v == "y" || v == "yes" || v == "on" || v == "true") return 1;
    if (v == "0" || v == "n" || v == "no" || v == "off" || v == "false") return 0;
    return default_value;
}

namespace android::host {
namespace {

// Applies the property service's rules; records the attempt only when it is the library's.
int set(const std::string& name, const std::string& value, bool record) {
    Store& s = store();
    // Held to the end, so that the check for an existing "ro." value and the store below are one
    // step; two threads cannot both set the same one.
    std::lock_guard<std::mutex> guard(s.lock);
    int result = 0;
    // A forced failure comes before the rules and replaces them, even for a name that is not
    // legal.
    auto failure = s.failures.find(name);
    if (failure != s.failures.end()) {
        result = failure->second;
    } else if (!isLegalPropertyName(name)) {
        result = -1;
    } else if (startsWithRo(name)) {
        // A read-only property is set once, and a second set fails even with the same value. This
        // branch also leaves "ro." values free of the length limit below.
        if (s.values.count(name) != 0) result = -1;
    } else if (value.size() >= PROPERTY_VALUE_MAX) {
        result = -1;
    }
    if (result == 0) s.values[name] = value;
    // Refused attempts are recorded as well, with their result.
    if (record) s.writes.push_back({name, value, result});
    return result;
}

}  // namespace

int setProperty(const std::string& name, const std::string& value) {
    return set(name, value, false);
}

}  // namespace android::host

// A null key becomes the empty name, which isLegalPropertyName refuses; a null value is stored as
// an empty one.
extern "C" int property_set(const char* key, const char* value) {
    return android::host::set(key != nullptr ? key : "", value != nullptr ? value : "", true);
}

// The library is linked with --wrap for these (platform/CMakeLists.txt), so its calls land here
// whatever else the process has loaded.
extern "C" int __wrap_property_get(const char* key, char* value, const char* default_value)
        __attribute__((alias("property_get")));
// An alias must name a function defined in this same file, by its symbol; extern "C" keeps that
// symbol the plain name.
extern "C" int8_t __wrap_property_get_bool(const char* key, int8_t default_value)
        __attribute__((alias("property_get_bool")));
extern "C" int __wrap_property_set(const char* key, const char* value)
        __attribute__((alias("property_set")));

// android::base::GetProperty under its wrapped name; libbase's own answers from a map of its own.
std::string hostGetProperty(const std::string& key, const std::string& default_value) __asm__(
        "__wrap__ZN7android4base11GetPropertyERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_");

// Hands back the whole value, where property_get cuts it to its buffer. The symbol given above has
// to match the mangled name of libbase's function, so a change of these parameter types would need
// a new one.
std::string hostGetProperty(const std::string& key, const std::string& default_value) {
    std::string v = android::host::read(key.c_str());
    return v.empty() ? default_value : v;
}
