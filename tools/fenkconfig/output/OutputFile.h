#pragma once

// A file that the user names for a command's output (-o).

#include <string>

namespace fenkconfig {

// Writes bytes as the whole of the file at path, creating it (mode 0666 less the umask) or
// replacing what it held. Returns false with *error, one line naming the file, when it cannot
// be opened or written; what was written by then stays.
bool writeOutputFile(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace fenkconfig
