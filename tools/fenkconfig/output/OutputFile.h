#pragma once

// A file that the user names for a command's output (-o).

#include <cstdio>
#include <functional>
#include <string>

namespace fenkconfig {

// Writes what produce writes to its stream as the whole of the file at path, creating it (mode
// 0666 less the umask) or replacing what it held. Returns false with *error, one line naming the
// file, when it cannot be opened or written; what was written by then stays.
bool writeOutputFile(const std::string& path, const std::function<void(std::FILE* out)>& produce,
                     std::string* error);

}  // namespace fenkconfig
