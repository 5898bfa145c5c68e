#pragma once

// The variants that a device tree holds: every combination of the SKU, the OEM name (on
// all-in-one devices) and the region (with the xgm scheme on) for which the tree has a file.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceSettings.h"

namespace fenkconfig {

// The most variants one run loads: far beyond a real build's (1,705 at 30 SKUs, 5 OEMs and 10
// regions), so that a tree of a few hundred files cannot make it load millions.
constexpr size_t kMaxVariants = 100000;

struct Variant {
    // The properties that define it, in the order SKU, OEM name, region; only those that apply.
    std::vector<std::pair<std::string, std::string>> properties;

    template <typename Fields>
    bool fields(Fields& f) {
        return f(properties);
    }
};

// Return, in strcmp order, what the device tree set up in this process holds: each SKU of a
// /vendor/etc/fenk_config_SKU.ini; each NAME of an /oem/NAME/etc/fenk_config.ini; each REGION
// with a file in directory, the region directory. Whether the load would take a SKU's or a
// region's file, the variants ask the library.
std::vector<std::string> treeSkus();
std::vector<std::string> treeOemNames();
std::vector<std::string> treeRegions(const std::string& directory);

// Returns the property's value as the load reads it, through property_get: cut to
// PROPERTY_VALUE_MAX - 1 bytes, "" when it is not set.
std::string propertyAsLoaded(const char* name);

// Returns the variant's properties as NAME=VALUE, joined by one space.
std::string variantName(const Variant& variant);

// Returns device with the variant's properties given after the device's own --prop values.
DeviceSettings withVariant(const DeviceSettings& device, const Variant& variant);

// Finds, on device (set up in a child process), every variant of its tree; with onlyThis, the
// one variant that the device's properties give. Fills *log with what the set-up wrote on
// stderr. Returns true with *variants in strcmp order of their names; false with *error, one
// line, when the device cannot be set up, the tree holds more than kMaxVariants variants (counted
// before any is made), or the OEM name that the properties give holds a line break.
bool findVariants(const DeviceSettings& device, bool onlyThis, std::vector<Variant>* variants,
                  std::string* log, std::string* error);

// Fills *out with the variants of two trees side by side: every combination of the values that
// a's or b's variants give each property, in strcmp order of their names, so that a SKU, OEM or
// region of one tree is loaded on the other too. Returns false with *error, as findVariants
// does, when they would be more than kMaxVariants.
bool joinVariants(const std::vector<Variant>& a, const std::vector<Variant>& b, std::vector<Variant>* out,
                  std::string* error);

}  // namespace fenkconfig
