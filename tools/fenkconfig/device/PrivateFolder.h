#pragma once

// The tool's private temporary folder, for what it takes out of images. Once made it is used
// through a descriptor of its own: the paths handed out resolve through that descriptor
// (/proc/self/fd/N/...), so nothing done to its name afterwards can change what they reach.

#include <cstdint>
#include <string>
#include <vector>

namespace fenkconfig {

// Opens the directory that the private folder is made in, $TMPDIR or else /tmp, for the run.
// Returns false with *error naming it when it does not exist, is not a directory, or is
// writable by others without the sticky bit (another user could swap what is made in it).
bool openTemporaryDirectory(std::string* error);

// Returns a new folder inside this process's private folder, which is made (mode 0700) on the
// first call, inside its parent's in a forked child, and removed with all it holds when the
// process exits. Returns "" with *error when it
// cannot be made.
std::string newPrivateFolder(const std::string& name, std::string* error);

// Returns an empty, read-only folder inside the private folder, the same one for the rest of the
// run: made once, and shared by the children forked after the first call rather than made by
// each. Returns "" with *error when it cannot be made.
std::string emptyPrivateFolder(std::string* error);

// Makes this process's private folder now, so that the children forked next make theirs inside
// it and removing it removes whatever a child left. Returns false with *error when it cannot.
bool makePrivateFolder(std::string* error);

// Returns path, a path inside the private folder, as its name resolves it, for a program that
// this process runs (exec keeps none of its descriptors); any other path as it is.
std::string programPath(const std::string& path);

// Removes this process's private folder now, for a process that ends with _exit; a folder that a
// forked child inherited is its parent's and is left alone. Whatever the modes of what it holds
// and however deep it is, it holds a few descriptors at a time.
void removePrivateFolder();

// Returns the descriptors that a forked process needs to use the private folder and make its own
// inside it.
std::vector<int> privateFolderDescriptors();

// What one run may write into its private folders, its children's included.
constexpr uint64_t kPrivateFolderLimit = 2ull << 30;

// Counts bytes about to be written into a private folder against the run's limit. Returns false
// with *error, one line, when they would pass it; nothing is counted then.
bool chargePrivateFolder(uint64_t bytes, std::string* error);

// As removePrivateFolder, with async-signal-safe calls only, for a signal handler that exits
// next: a large folder is left to a detached process, which removes the rest after this one
// has gone.
void removePrivateFolderOnSignal();

}  // namespace fenkconfig
