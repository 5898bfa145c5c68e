#pragma once

// Runs one of Debian's tools on files, never through a shell.

#include <string>
#include <vector>

namespace fenkconfig {

// Runs argv[0], found in PATH, with the arguments as they are, standard input from /dev/null and
// standard output and error collected. Returns true when it exits with 0; false otherwise, with
// *error holding its last line of output, or why it could not run.
bool runTool(const std::vector<std::string>& argv, std::string* error);

}  // namespace fenkconfig
