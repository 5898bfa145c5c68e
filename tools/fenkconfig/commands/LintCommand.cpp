// lint FILE...: checks configuration files before they ship (Lint.h). It reads the files
// alone, not a device.

#include "commands/Command.h"
#include "readers/Lint.h"

namespace fenkconfig {

namespace {

int runLint(const Options& options) { return lintFiles(options.args); }

}  // namespace

const Command kLintCommand = {
        "lint", "FILE...",
        "checks configuration files; exit status 1 on an error",
        1, kAnyCount, "lint needs at least one FILE", nullptr, runLint};

}  // namespace fenkconfig
