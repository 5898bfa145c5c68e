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
    PropertyFiles::Read readNow;
    if (ahead == readAhead().end()) readNow = PropertyFiles::readOnce(path);
    const PropertyFiles::Read& read = ahead == readAhead().end() ? readNow : ahead->second;
    if (files->applyRead(path, read, error)) return true;
    // A file that cannot even be opened is named by the option that gave it.
    if (!read.opened) *error = flag + " " + *error;
    return false;
}

}  // namespace fenkconfig
