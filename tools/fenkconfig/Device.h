#pragma once

// The host side of a run: the device root, the properties and the log, set up
// before the store loads.

#include <string>
#include <vector>

#include "Options.h"

namespace fenkconfig {

// Sets the device root, reads the --props files (without them, the tree's build.prop files)
// and then the --prop values, later ones overriding earlier ones, sets the properties, and
// sends the store's log to stderr at the chosen verbosity (nothing at 0); -v also shows the
// readers' notes. Returns false with *error holding a one-line message when the root is not a
// directory, a file or one of its lines cannot be read, or a --prop is malformed.
bool setUpDevice(const Options& options, std::string* error);

// Returns the property files that setUpDevice read, imports included, in order.
const std::vector<std::string>& propertyFilesRead();

}  // namespace fenkconfig
