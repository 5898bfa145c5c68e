// init's rules for build.prop files and getprop's output form, and errors that
// say FILE:LINE and quote the line, so a bad line is easy to find.

#include <hostplatform/PropertyFiles.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/ReaderLimits.h>

namespace android::host {

namespace {

using android::base::StartsWith;
using android::base::Trim;

// In the order init loads them on a current device: the more a partition is the product's
// own, the later it comes and the more its values count.
constexpr const char* kTreeFiles[] = {
        "/system/build.prop",  "/system_ext/etc/build.prop", "/vendor/default.prop",
        "/vendor/build.prop",  "/odm/etc/build.prop",        "/product/etc/build.prop",
};

constexpr int kMaxImportDepth = 8;
constexpr size_t kMaxQuoted = 120;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The line as a message quotes it: a long line cut at a character.
std::string quoted(const std::string& line) {
    if (line.size() <= kMaxQuoted) return "'" + line + "'";
    size_t cut = kMaxQuoted;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
    return "'" + line.substr(0, cut) + "...'";
}

bool looksUtf16(const std::string& text) {
    if (StartsWith(text, "\xff\xfe") || StartsWith(text, "\xfe\xff")) return true;
    // Without a byte-order mark, ASCII in UTF-16 still has a NUL beside each letter.
    return text.size() >= 2 && ((text[0] == '\0') != (text[1] == '\0'));
}

// An import's FILTER: one name, or a prefix when it ends in '*'; empty takes every name.
bool passes(const std::string& name, const std::string& filter) {
    if (filter.empty()) return true;
    if (filter.back() == '*') return StartsWith(name, filter.substr(0, filter.size() - 1));
    return name == filter;
}

// Returns where getprop's "]: [" is when line starts a property with a legal name, else npos.
size_t getpropSeparator(const std::string& line) {
    if (line.empty() || line[0] != '[') return std::string::npos;
    size_t separator = line.find("]: [");
    if (separator == std::string::npos) return separator;
    return isLegalPropertyName(line.substr(1, separator - 1)) ? separator
                                                                             : std::string::npos;
}

// Reads to the end, as ReadFdToString does, but no further than a property file may hold: a
// pipe need never end.
bool readBounded(int fd, std::string* text, std::string* reason) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = std::string("cannot read: ") + strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (text->size() + static_cast<size_t>(n) > kMaxPropertyFileSize) {
            *reason = oversizedPropertyFile();
            return false;
        }
        text->append(buffer, static_cast<size_t>(n));
    }
}

// Opens a device file under the root without waiting: a FIFO in a tree would block an open
// until something writes to it, and a device would never end.
PropertyFiles::Opened openDeviceFile(const std::string& device, android::base::unique_fd* fd,
                                     std::string* reason) {
    fd->reset(openDevicePath(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (!fd->ok()) {
        if (errno == ENOENT || errno == ENOTDIR) return PropertyFiles::Opened::kAbsent;
        *reason = std::string("cannot read: ") + strerror(errno);
        return PropertyFiles::Opened::kFailed;
    }
    struct stat st;
    if (fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fd->reset();
        *reason = "not a regular file";
        return PropertyFiles::Opened::kFailed;
    }
    return PropertyFiles::Opened::kYes;
}

// A device path as the tree holds it: absolute, with "." and ".." resolved so that no
// import reaches above the root.
std::string normalDevicePath(const std::string& path) {
    return std::filesystem::path(path[0] == '/' ? path : "/" + path).lexically_normal().string();
}

}  // namespace

struct PropertyFiles::Source {
    std::string file;    // as messages name it
    std::string filter;  // of the import that reads it; empty for every name
    int depth;           // imports between it and a file that was asked for
};

bool PropertyFiles::readFile(const std::string& path, std::string* error) {
    return applyRead(path, readOnce(path), error);
}

PropertyFiles::Read PropertyFiles::readOnce(const std::string& path) {
    PropertyFiles reader;
    Read read;
    read.read = reader.readCommandLineFile(path, &read.lines, &read.opened, &read.error);
    read.files = std::move(reader.mFiles);
    return read;
}

bool PropertyFiles::applyRead(const std::string& path, const Read& read, std::string* error) {
    mFiles.insert(mFiles.end(), read.files.begin(), read.files.end());
    if (!read.read) {
        *error = read.error;
        return false;
    }
    return take(path, read.lines.bytes, path, error) && apply(read.lines, {path, "", 0}, error);
}

bool PropertyFiles::readCommandLineFile(const std::string& path, Lines* lines, bool* opened, std::string* error) {
    struct stat st;
    // A pipe is fine (<(adb shell getprop)); a directory or a device is no file.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    android::base::unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.ok()) {
        *error = path + ": cannot read: " + strerror(errno);
        return false;
    }
    *opened = true;
    // Not kept: a host path names no device file.
    std::string reason;
    if (!readOpened(fd.get(), path, lines, &reason)) {
        *error = path + ": " + reason;
        return false;
    }
    return true;
}

bool PropertyFiles::readDeviceFile(const std::string& devicePath, std::string* error) {
    std::string device = normalDevicePath(devicePath);
    const Lines* lines;
    std::string reason;
    switch (deviceFile(device, &lines, &reason)) {
        case Opened::kAbsent:
            note(device + ": not in the tree; skipped");
            return true;
        case Opened::kFailed:
            *error = device + ": " + reason;
            return false;
        case Opened::kYes:
            break;
    }
    return take(device, lines->bytes, device, error) && apply(*lines, {device, "", 0}, error);
}

bool PropertyFiles::readTreeFiles(std::string* error) {
    for (const char* file : kTreeFiles) {
        if (!readDeviceFile(file, error)) return false;
    }
    return true;
}

void PropertyFiles::assign(const std::string& name, const std::string& value,
                           const std::string& origin) {
    auto known = mIndex.find(name);
    if (known == mIndex.end()) {
        mIndex.emplace(name, mProperties.size());
        mProperties.push_back({name, value, origin});
        return;
    }
    Property& property = mProperties[known->second];
    if (property.value != value && keepsNote()) {
        mNotes.push_back(origin + ": " + name + " = '" + value + "' overrides '" +
                         property.value + "' from " + property.origin);
    }
    property.value = value;
    property.origin = origin;
}

PropertyFiles::Opened PropertyFiles::deviceFile(const std::string& device, const Lines** lines,
                                                std::string* reason) {
    auto known = mRead.find(device);
    if (known != mRead.end()) {
        *lines = &known->second;
        return Opened::kYes;
    }
    android::base::unique_fd fd;
    Opened opened = openDeviceFile(device, &fd, reason);
    if (opened != Opened::kYes) return opened;
    Lines read;
    if (!readOpened(fd.get(), device, &read, reason)) return Opened::kFailed;
    *lines = &mRead.emplace(device, std::move(read)).first->second;
    return Opened::kYes;
}

bool PropertyFiles::readOpened(int fd, const std::string& file, Lines* out, std::string* reason) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *reason = std::string("cannot read: ") + strerror(errno);
        return false;
    }
    // After stat, for a file that was swapped for a device in between.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        *reason = "not a regular file";
        return false;
    }
    mFiles.push_back(file);
    std::string text;
    if (!readBounded(fd, &text, reason)) return false;
    if (looksUtf16(text)) {
        *reason = "UTF-16 text; property files are UTF-8 (iconv -f UTF-16 -t UTF-8)";
        return false;
    }
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->bytes = text.size();
    for (size_t begin = StartsWith(text, "\xef\xbb\xbf") ? 3 : 0; begin < text.size();) {
        size_t end = std::min(text.find('\n', begin), text.size());
        out->lines.push_back(text.substr(begin, end - begin));
        if (!out->lines.back().empty() && out->lines.back().back() == '\r') out->lines.back().pop_back();
        begin = end + 1;
    }
    // The first line that says something tells the form: getprop's lines start with '['.
    out->getprop = false;
    for (const std::string& line : out->lines) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        out->getprop = t[0] == '[';
        break;
    }
    return true;
}

bool PropertyFiles::take(const std::string& file, size_t bytes, const std::string& where, std::string* error) {
    mBytesTaken += bytes;
    if (++mTaken <= kMaxFilesTaken && mBytesTaken <= kMaxBytesTaken) return true;
    std::string chain;
    for (const std::string& reading : mChain) chain += reading + " > ";
    std::string limit = mTaken > kMaxFilesTaken ? std::to_string(kMaxFilesTaken) + " property files"
                                                : std::to_string(kMaxBytesTaken >> 20) + " MiB of property files";
    *error = where + ": more than " + limit + " in one run, imported through " + chain + file;
    return false;
}

bool PropertyFiles::keepsNote() {
    if (mKeepNotes && mNotes.size() < kMaxNotesKept) return true;
    ++mNotesLeftOut;
    return false;
}

void PropertyFiles::note(std::string text) {
    if (keepsNote()) mNotes.push_back(std::move(text));
}

bool PropertyFiles::apply(const Lines& read, const Source& source, std::string* error) {
    mReading.push_back(&read);
    mChain.push_back(source.file);
    bool applied = read.getprop ? applyGetprop(read.lines, source, error)
                                : applyBuildProp(read.lines, source, error);
    mChain.pop_back();
    mReading.pop_back();
    return applied;
}

bool PropertyFiles::applyBuildProp(const std::vector<std::string>& lines, const Source& source,
                                   std::string* error) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!readBuildPropLine(lines[i], static_cast<int>(i + 1), source, error)) return false;
    }
    return true;
}

bool PropertyFiles::applyGetprop(const std::vector<std::string>& lines, const Source& source,
                                 std::string* error) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        std::string where = source.file + ":" + std::to_string(i + 1);
        size_t separator = line.empty() || line[0] != '[' ? std::string::npos : line.find("]: [");
        if (separator == std::string::npos) {
            *error = where + ": expected '[name]: [value]': " + quoted(line);
            return false;
        }
        std::string name = line.substr(1, separator - 1);
        if (!isLegalPropertyName(name)) {
            *error = where + ": no legal property name: " + quoted(line);
            return false;
        }
        // A value that holds newlines goes on until a line ends with its ']'.
        std::string value = line.substr(separator + 4);
        while (value.empty() || value.back() != ']') {
            if (++i == lines.size() || getpropSeparator(lines[i]) != std::string::npos) {
                *error = where + ": the value has no closing ']': " + quoted(line);
                return false;
            }
            value += "\n" + lines[i];
        }
        value.pop_back();
        if (value.find('\0') != std::string::npos) {
            *error = where + ": a property value cannot hold a NUL byte: " + quoted(line);
            return false;
        }
        if (passes(name, source.filter)) assign(name, value, where);
    }
    return true;
}

bool PropertyFiles::readBuildPropLine(const std::string& line, int number, const Source& source,
                                      std::string* error) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') return true;
    std::string where = source.file + ":" + std::to_string(number);
    if (StartsWith(t, "import") && t.size() > 6 && isBlank(t[6])) {
        return importFile(t, where, source, error);
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
        note(where + ": no '=', skipped: " + quoted(line));
        return true;
    }
    std::string name = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    if (!passes(name, source.filter)) return true;
    if (!isLegalPropertyName(name)) {
        *error = where + ": no legal property name: " + quoted(line);
        return false;
    }
    if (value.find('\0') != std::string::npos) {
        *error = where + ": a property value cannot hold a NUL byte: " + quoted(line);
        return false;
    }
    assign(name, value, where);
    return true;
}

bool PropertyFiles::importFile(const std::string& line, const std::string& where,
                               const Source& source, std::string* error) {
    // init follows no import in a file that an import with a filter reads.
    if (!source.filter.empty()) {
        note(where + ": import in a filtered import, not followed: " + quoted(line));
        return true;
    }
    std::string rest = Trim(line.substr(6));
    size_t blank = std::find_if(rest.begin(), rest.end(), isBlank) - rest.begin();
    std::string device = normalDevicePath(rest.substr(0, blank));
    std::string filter = Trim(rest.substr(blank));
    if (source.depth >= kMaxImportDepth) {
        *error = where + ": imports nested more than " + std::to_string(kMaxImportDepth) +
                 " deep: " + quoted(line);
        return false;
    }
    if (!mInTree) {
        note(where + ": no device tree to import from (--root or --image); import not followed: " +
                         quoted(line));
        return true;
    }
    const Lines* read;
    std::string reason;
    switch (deviceFile(device, &read, &reason)) {
        case Opened::kAbsent:
            note(where + ": " + device + " is not in the tree; import skipped");
            return true;
        case Opened::kFailed:
            *error = where + ": import " + device + ": " + reason;
            return false;
        case Opened::kYes:
            break;
    }
    auto same = [read](const Lines* reading) { return reading->dev == read->dev && reading->ino == read->ino; };
    if (std::find_if(mReading.begin(), mReading.end(), same) != mReading.end()) {
        note(where + ": " + device + " is already being read; import skipped");
        return true;
    }
    return take(device, read->bytes, where, error) && apply(*read, {device, filter, source.depth + 1}, error);
}

}  // namespace android::host
