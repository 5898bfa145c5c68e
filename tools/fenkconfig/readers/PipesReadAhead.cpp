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

bool readPropertyFile(const std::string& path, PropertyFiles* files, std::string* error) {
    auto ahead = readAhead().find(path);
    if (ahead == readAhead().end()) return files->readFile(path, error);
    return files->applyRead(path, ahead->second, error);
}

}  // namespace fenkconfig
