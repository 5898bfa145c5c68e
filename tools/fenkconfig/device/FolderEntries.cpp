/*
 * Writes single image entries into a folder that several processes may fill, and keeps empty
 * marker files for paths the image lacks. putEntry walks to the entry's parent by descriptor, then
 * makes the entry with a call that does not replace an existing name, so the first process wins
 * and EEXIST counts as success. The walk makes no missing directories, so a parent has to be put
 * before its children.
 */
#include "device/FolderEntries.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <android-base/file.h>
#include <android-base/unique_fd.h>

#include "device/PrivateFolder.h"
#include "device/images/ImageFields.h"

namespace fenkconfig {

namespace {

using android::base::unique_fd;

bool fail(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

bool cannot(std::string* error, const std::string& what) {
    return fail(error, "cannot make " + what + ": " + strerror(errno));
}

bool putFile(int parent, const std::string& name, const EntryAnswer& entry, std::string* error) {
    bool whole = entry.size <= kMaxFileBytes;
    // Charged before anything is written, so a file that would pass the limit leaves nothing
    // behind.
    if (whole && !chargePrivateFolder(entry.size, error)) return false;
    // Unnamed until complete, so that no other process reads it half written.
    unique_fd out(openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out < 0) return cannot(error, name);
    bool written = whole ? android::base::WriteFully(out, entry.bytes.data(), entry.bytes.size())
                         : ftruncate(out, static_cast<off_t>(entry.size)) == 0;
    if (!written) return cannot(error, name);
    std::string self = "/proc/self/fd/" + std::to_string(out.get());
    // The /proc entry is a symbolic link to the unnamed file, hence AT_SYMLINK_FOLLOW to link the
    // file itself. On EEXIST the earlier entry stays and this file vanishes when out closes.
    return linkat(AT_FDCWD, self.c_str(), parent, name.c_str(), AT_SYMLINK_FOLLOW) == 0 || errno == EEXIST ||
           cannot(error, name);
}

// What a note of an absent path is charged: about what an empty file costs the file system.
constexpr uint64_t kNoteBytes = 1024;

// Returns the one name that path is noted under in absent, '%' and '/' escaped; "" when too long
// or no plain name.
std::string noteName(const std::string& absent, const std::string& path) {
    std::string name;
    for (char c : path) {
        // '%' is escaped too, so that two paths cannot share a note: a/b gives a%2Fb, while a name
        // that already reads a%2Fb gives a%252Fb.
        if (c == '%') {
            name += "%25";
        } else if (c == '/') {
            name += "%2F";
        } else {
            name += c;
        }
    }
    // The length limit applies to the escaped name, in which each '/' takes three bytes.
    return isPlainName(name) && name.size() <= NAME_MAX ? absent + "/" + name : std::string();
}

}  // namespace

void noteAbsent(const std::string& absent, const std::string& path) {
    std::string note = noteName(absent, path);
    std::string ignored;
    if (note.empty() || !chargePrivateFolder(kNoteBytes, &ignored)) return;
    // Only the note's existence counts, so the descriptor is closed at once and a failure, such as
    // the note being there already, is ignored.
    unique_fd(open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

bool isNotedAbsent(const std::string& absent, const std::string& path) {
    std::string note = noteName(absent, path);
    struct stat st;
    return !note.empty() && fstatat(AT_FDCWD, note.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool putEntry(const std::string& folder, const std::string& path, const EntryAnswer& entry, std::string* error) {
    if (entry.type == ImageEntry::Type::kNone) return true;
    // Down to the parent through descriptors, no link followed: the entry lands in folder
    // whatever was put there before it.
    unique_fd parent(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string name;
    // For a/b/c this opens a, then b within it, and stops with parent at a/b and name c. A failed
    // open leaves parent negative, which ends the loop.
    for (size_t begin = 0; parent >= 0;) {
        size_t end = std::min(path.find('/', begin), path.size());
        name = path.substr(begin, end - begin);
        if (!isPlainName(name)) return fail(error, "not a path inside the image");
        if (end == path.size()) break;
        parent.reset(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        begin = end + 1;
    }
    if (parent < 0) return fail(error, std::string("its directory was not taken out: ") + strerror(errno));
    int made;
    switch (entry.type) {
        case ImageEntry::Type::kFile:
            return putFile(parent, name, entry, error);
        case ImageEntry::Type::kLink:
            made = symlinkat(entry.target.c_str(), parent, name.c_str());
            break;
        case ImageEntry::Type::kDirectory:
            made = mkdirat(parent, name.c_str(), 0700);
            break;
        default:
            made = mkfifoat(parent, name.c_str(), 0600);
            break;
    }
    return made == 0 || errno == EEXIST || cannot(error, name);
}

}  // namespace fenkconfig
