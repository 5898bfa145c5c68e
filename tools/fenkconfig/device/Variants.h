#pragma once

// The variants that a device tree holds: every combination of the SKU, the OEM name (on
// all-in-one devices) and the region (with the xgm scheme on) for which the tree has a file.

#include <string>
#include <utility>
#include <vector>

#include "Options.h"

namespace fenkconfig {

struct Variant {
    // The properties that define it, in the order SKU, OEM name, region; only those that apply.
    std::vector<std::pair<std::string, std::string>> properties;
};

// Returns the variant's properties as NAME=VALUE, joined by one space.
std::string variantName(const Variant& variant);

// Returns options with the variant's properties given after the options' own --prop values.
Options withVariant(const Options& options, const Variant& variant);

// Finds, on the device that options set up (in a child process), every variant of its tree; with
// onlyThis, the one variant that the options give. Returns true with *variants in strcmp order
// of their names; false with *error, one line, when the device cannot be set up.
bool findVariants(const Options& options, bool onlyThis, std::vector<Variant>* variants,
                  std::string* error);

}  // namespace fenkconfig
