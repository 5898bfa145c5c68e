#pragma once

// The host side of a run: the device root, the properties and the log, set up
// before the store loads.

#include <string>

#include "Options.h"

namespace fenkconfig {

// Sets the device root, loads the --props files and then the --prop values, and sends the
// store's log to stderr at the chosen verbosity (nothing at 0). Returns false with *error
// holding a one-line message when the root is not a directory, a file cannot be read or a
// --prop is malformed.
bool setUpDevice(const Options& options, std::string* error);

}  // namespace fenkconfig
