#pragma once

// Checks configuration files before they ship.

#include <string>
#include <vector>

namespace fenkconfig {

// Prints every finding as FILE:LINE: error|warning: message on stdout (FILE: ... when no line
// applies). Returns 1 when any file has an error, 0 otherwise.
int lintFiles(const std::vector<std::string>& files);

}  // namespace fenkconfig
