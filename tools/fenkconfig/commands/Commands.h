#pragma once

// The command table: which command runs, with which arguments and options.

#include <string>

#include "Options.h"

namespace fenkconfig {

// Returns true when the command, its arguments and the command options given fit; false with
// *message, one line, otherwise.
bool checkCommand(const Options& options, std::string* message);

// Returns the --help text.
std::string usageText();

// Returns true when the checked command runs on a store that this process loads, so the
// device must be set up first.
bool needsStore(const Options& options);

// Runs the checked command and returns its exit status.
int runCommand(const Options& options);

}  // namespace fenkconfig
