#pragma once

// Side B of a comparison, which the --to- options give as changes to side A: diff compares
// the two listings, report the two matrices.

#include "Options.h"

namespace fenkconfig {

// Returns true when the command line gives side B anything of its own (--to-root, --to-image,
// --to-props or --to-prop); without it, side B is side A.
bool givesSideB(const Options& options);

// Returns side B's device: what it gives replaces side A's root, the images of the same
// partitions and the --props files; its --to-prop values come after side A's --prop values,
// so that they win by name. Each of its own settings is named by its --to- option.
DeviceSettings sideB(const Options& a);

}  // namespace fenkconfig
