#include "output/Diagnostics.h"

#include <cstdio>

#include "output/Text.h"

namespace fenkconfig {

// With stdio only: the store's log sink calls this under the log's lock.
void printStderrLine(const std::string& line) { fprintf(stderr, "%s\n", escaped(line).c_str()); }

void printDiagnostic(const std::string& message) { printStderrLine("fenkconfig: " + message); }

}  // namespace fenkconfig
