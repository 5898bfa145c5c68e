#pragma once

// Runs one of Debian's tools on files, never through a shell.

#include <string>
#include <vector>

namespace fenkconfig {

// Runs argv[0], found in PATH, with the arguments as they are, standard input from /dev/null and
// standard output and error collected. Returns true when it exits with 0, with *output (when
// given) holding the last 64 KiB it wrote; false otherwise, with *error holding its last line of
// output, or why it could not run.
bool runTool(const std::vector<std::string>& argv, std::string* error, std::string* output = nullptr);

// Runs argv in a bubblewrap sandbox: no network and no other namespace shared, the system's
// programs and libraries read-only and nothing else of the workstation, input read-only at
// /image, and writable (when not empty) at /out, each file written there cut at maxFileSize
// bytes. Returns as runTool; when bwrap cannot run here, false with *error saying so.
bool runConfined(const std::vector<std::string>& argv, const std::string& input,
                 const std::string& writable, unsigned long long maxFileSize, std::string* error,
                 std::string* output = nullptr);

}  // namespace fenkconfig
