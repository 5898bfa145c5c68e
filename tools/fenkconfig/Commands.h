#pragma once

// The commands, their argument counts and whether they have JSON output.

#include <string>

#include "Options.h"

namespace fenkconfig {

// Returns true when the command and its arguments fit; false with *message, one line, otherwise.
bool checkCommand(const Options& options, std::string* message);

// Returns true when the checked command runs on the store, so the device must be set up first.
bool needsStore(const Options& options);

// Runs the checked command and returns its exit status.
int runCommand(const Options& options);

}  // namespace fenkconfig
