#pragma once

// One side's device as the command line gives it, lowered at the edge: what the store loads and
// which of it a message names as side B's own.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace fenkconfig {

// What side B of a comparison gives itself; the rest it shares with side A.
struct SideBOwn {
    bool root = false;                   // --to-root
    std::vector<std::string> images;     // --to-image NAME=FILE
    bool propFiles = false;              // --to-props
    std::vector<std::string> props;      // --to-prop NAME=VALUE
    size_t sharedProps = 0;              // how many of the device's props, from the first, are side A's
};

struct DeviceSettings {
    std::string root;                    // the device tree; "" for / or, with images, an empty tree
    std::vector<std::string> images;     // NAME=FILE, in order
    std::vector<std::string> propFiles;  // in order; none: the tree's build.prop files
    std::vector<std::string> props;      // NAME=VALUE, in order, a later one winning
    int verbosity = 0;                   // 1: info lines, 2: debug lines too
    std::optional<SideBOwn> sideB;       // for side B of a comparison
};

}  // namespace fenkconfig
