// lint FILE...: checks configuration files before they ship (Lint.h). It reads the files
// alone, not a device.

#include "commands/Command.h"
#include "readers/Lint.h"

namespace fenkconfig {

namespace {

int runLint(const Options& options) { return lintFiles(options.args); }

}  // namespace

const Command kLintCommand = {"lint", 1, kAnyCount, "lint needs at least one FILE", 0, nullptr,
                              runLint};

}  // namespace fenkconfig
