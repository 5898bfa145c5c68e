#pragma once

// Property files given as pipes (standard input, <(adb shell getprop)), read once by the tool's
// first process: a pipe can be read only once, and each child that loads a variant reads the
// command line's files again.

#include <string>
#include <vector>

#include <hostplatform/PropertyFiles.h>

namespace fenkconfig {

// Reads each of paths that is a pipe now, once, for this process and every process forked after
// it. Paths that are no pipe are left to be read when they are used.
void readPipesAhead(const std::vector<std::string>& paths);

// Reads the command-line property file path, given by flag (--props, or side B's --to-props), into
// files: what readPipesAhead read of it, else the file itself. Returns as PropertyFiles::readFile
// does, a file that cannot be opened named by flag first.
bool readPropertyFile(const std::string& path, const std::string& flag, android::host::PropertyFiles* files,
                      std::string* error);

}  // namespace fenkconfig
