#include "readers/PipesReadAhead.h"

#include <sys/stat.h>

#include <map>

namespace fenkconfig {

namespace {

using android::host::PropertyFiles;

std::map<std::string, PropertyFiles::Read>& readAhead() {
    static auto* files = new std::map<std::string, PropertyFiles::Read>;  // never destroyed: forks share it
    return *files;
}

// Applies read, of path given by flag, to files; returns as PropertyFiles::applyRead does, a file
// that could not even be opened named by flag first.
bool applyRead(const std::string& path, const std::string& flag, const PropertyFiles::Read& read,
               PropertyFiles* files, std::string* error) {
    if (files->applyRead(path, read, error)) return true;
    if (!read.opened) *error = flag + " " + *error;
    return false;
}

}  // namespace

void readPipesAhead(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode) || readAhead().count(path) != 0) continue;
        readAhead().emplace(path, PropertyFiles::readOnce(path));
    }
}

bool readPropertyFile(const std::string& path, const std::string& flag, PropertyFiles* files, std::string* error) {
    auto ahead = readAhead().find(path);
    if (ahead != readAhead().end()) return applyRead(path, flag, ahead->second, files, error);
    return applyRead(path, flag, PropertyFiles::readOnce(path), files, error);
}

}  // namespace fenkconfig
