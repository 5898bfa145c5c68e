#pragma once

// Everything the tool writes on stderr goes through here, so that no byte of a file or of the
// command line reaches the terminal as a control byte.

#include <string>

namespace fenkconfig {

// Prints "fenkconfig: MESSAGE" on stderr as one line, control bytes written as \xNN.
void printDiagnostic(const std::string& message);

// Prints line on stderr as it is, without the prefix, control bytes written as \xNN: for lines
// that another part words (the store's log, the INI reader) and diff's layer notes.
void printStderrLine(const std::string& line);

}  // namespace fenkconfig
