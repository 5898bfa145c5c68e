#pragma once

// One side's device as the command line gives it, lowered at the edge: what the store loads and
// the option that gave each setting, which its messages name. Side B names what it gives itself
// by its --to- options and what it shares with side A by side A's.

#include <string>
#include <vector>

#include "OptionNames.h"

namespace fenkconfig {

// One value of a setting and the option that gave it, as typed.
struct Given {
    std::string value;
    std::string option;
};

struct DeviceSettings {
    std::string root;                    // the device tree; "" for / or, with images, an empty tree
    std::string rootOption = kRootFlag;  // the option that gave root
    std::vector<Given> images;           // NAME=FILE, in order
    std::vector<std::string> propFiles;  // in order; none: the tree's build.prop files
    std::string propFilesOption = kPropsFlag;  // the option that gave propFiles
    std::vector<Given> props;            // NAME=VALUE, in order, a later one winning
    std::string ownPropOption = kPropFlag;  // the option of this side's own values, a variant's among them
    int verbosity = 0;                   // 1: info lines, 2: debug lines too
};

}  // namespace fenkconfig
