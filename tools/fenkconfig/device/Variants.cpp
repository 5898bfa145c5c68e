// Each dimension's values come from the files the load would look for, under the device
// root; its properties are read as the load reads them.

#include "device/Variants.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

#include <FeatureConfigLocations.h>
#include <FeatureConfigNames.h>
#include <android-base/properties.h>
#include <android-base/strings.h>
#include <cutils/properties.h>
#include <hostplatform/HostPlatform.h>

#include "commands/Hints.h"
#include "device/DeviceRuns.h"
#include "device/Device.h"
#include "output/Counts.h"
#include "output/Diagnostics.h"

namespace fenkconfig {

namespace {

using namespace android;  // the names header

bool exists(const std::string& path) {
    return access(host::devicePath(path.c_str()).c_str(), F_OK) == 0;
}

// Returns the rest of every entry's name in the directory of pathPrefix whose path starts
// with pathPrefix: for "/vendor/etc/fenk_config_", "pro.ini" of fenk_config_pro.ini. A
// relative pathPrefix is taken from the working directory, as the load would.
std::set<std::string> namesAfter(const std::string& pathPrefix) {
    size_t slash = pathPrefix.rfind('/');
    std::string directory = slash == std::string::npos ? "." : pathPrefix.substr(0, slash + 1);
    std::string start = slash == std::string::npos ? pathPrefix : pathPrefix.substr(slash + 1);
    std::set<std::string> names;
    for (const std::string& name : host::listDeviceDirectory(directory)) {
        // A property value is one line; a name with a line break can be no value of one.
        if (name.size() <= start.size() || !android::base::StartsWith(name, start) ||
            name.find_first_of("\r\n") != std::string::npos) {
            continue;
        }
        names.insert(name.substr(start.size()));
    }
    return names;
}

}  // namespace

std::string propertyAsLoaded(const char* name) {
    char value[PROPERTY_VALUE_MAX];
    property_get(name, value, "");
    return value;
}

std::vector<std::string> treeSkus() {
    std::vector<std::string> values;
    const std::string suffix = kSkuConfigSuffix;
    for (const std::string& name : namesAfter(kSkuConfigPrefix)) {
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        values.push_back(name.substr(0, name.size() - suffix.size()));
    }
    return values;
}

std::vector<std::string> treeOemNames() {
    std::vector<std::string> values;
    for (const std::string& name : namesAfter(kOemDirectory)) {
        if (exists(oemConfigPath(name))) values.push_back(name);
    }
    return values;
}

std::vector<std::string> treeRegions(const std::string& directory) {
    std::vector<std::string> values;
    for (const std::string& name : namesAfter(directory)) {
        if (exists(regionConfigPath(directory, name))) values.push_back(name);
    }
    return values;
}

namespace {

// The variants are what the load would take, with its own access tests and length limits; a
// file of the tree that it passes over is said.
std::vector<std::string> skus() {
    std::vector<std::string> values = {""};
    for (const std::string& sku : treeSkus()) {
        std::string path = skuConfigPath(sku);
        if (takesSkuConfig(path)) {
            values.push_back(sku);
        } else {
            std::string why = passedOver(path, PROPERTY_VALUE_MAX, false);
            if (!why.empty()) printDiagnostic(why + "; so no variant has that SKU");
        }
    }
    return values;
}

std::vector<std::string> oemNames() {
    std::vector<std::string> values = treeOemNames();
    // A tree without per-OEM files still loads the OEM that the properties name.
    if (values.empty()) {
        values.push_back(base::GetProperty(kOemNameProperty, ""));
        if (values.back().empty()) noteEmptyOemName();
    }
    return values;
}

std::vector<std::string> regions() {
    std::string directory = propertyAsLoaded(kRegionDirProperty);
    std::vector<std::string> values = {""};
    for (const std::string& region : treeRegions(directory)) {
        std::string path = regionConfigPath(directory, region);
        if (takesXgmConfig(path)) {
            values.push_back(region);
        } else {
            std::string why = passedOver(path, sizeof(pathRegion), true);
            if (!why.empty()) printDiagnostic(why + "; so no variant has that region");
        }
    }
    return values;
}

using Dimension = std::pair<const char*, std::vector<std::string>>;

// Returns the dimensions that apply on this device, in the order SKU, OEM name, region, with
// the values of the tree, or with onlyThis the value that the properties give.
std::vector<Dimension> dimensions(bool onlyThis) {
    using Values = std::vector<std::string>;
    std::vector<Dimension> out;
    out.push_back({kSkuProperty, onlyThis ? Values{propertyAsLoaded(kSkuProperty)} : skus()});
    bool allInOne = isOemAllInOne(base::GetProperty(kOemAllInOneProperty, ""));
    if (allInOne) {
        out.push_back({kOemNameProperty,
                       onlyThis ? Values{base::GetProperty(kOemNameProperty, "")} : oemNames()});
    }
    bool xgmOn = property_get_bool(kXgmActivateProperty, false);
    if (xgmOn) {
        out.push_back({kRegionProperty, onlyThis ? Values{propertyAsLoaded(kRegionProperty)} : regions()});
    }
    noteIgnoredChoices(allInOne, xgmOn);
    return out;
}

// Returns "201 SKUs with the empty one, 200 OEM names and 201 regions with the empty one".
std::string valueCounts(const std::vector<Dimension>& dims) {
    std::string text;
    for (size_t i = 0; i < dims.size(); ++i) {
        const char* name = dims[i].first;
        bool sku = strcmp(name, kSkuProperty) == 0, oem = strcmp(name, kOemNameProperty) == 0;
        if (i > 0) text += i + 1 == dims.size() ? " and " : ", ";
        text += counted(dims[i].second.size(), sku ? "SKU" : oem ? "OEM name" : "region",
                        sku ? "SKUs" : oem ? "OEM names" : "regions");
        if (!oem) text += " with the empty one";
    }
    return text;
}

// Returns false with *error when every combination of the dimensions' values would be more
// than kMaxVariants variants; counted before any is made.
bool fitsVariantLimit(const std::vector<Dimension>& dims, std::string* error) {
    uint64_t count = 1;
    bool over = false;
    for (const Dimension& dim : dims) over = __builtin_mul_overflow(count, dim.second.size(), &count) || over;
    if (!over && count <= kMaxVariants) return true;
    *error = valueCounts(dims) + " make " + (over ? "more than 2^64" : countText(count)) +
             " variants, more than the " + countText(kMaxVariants) + " that one run loads";
    return false;
}

// Returns false with *error when a value that the properties give holds a line break: a
// variant's value is given to its child as --prop, which takes one line.
bool holdsOneLine(const std::vector<Dimension>& dims, std::string* error) {
    for (const Dimension& dim : dims) {
        for (const std::string& value : dim.second) {
            if (value.find_first_of("\r\n") == std::string::npos) continue;
            std::string origin = propertyOrigin(dim.first);
            *error = (origin.empty() ? "" : origin + ": ") + dim.first +
                     " holds a line break; a variant's value is one line";
            return false;
        }
    }
    return true;
}

// Every variant of the dimensions, or why there are none, as the child sends them back.
struct VariantList {
    std::vector<Variant> variants;
    std::string error;

    template <typename Fields>
    bool fields(Fields& f) {
        return f(error) && f(variants);
    }
};

// Every combination of the dimensions' values.
std::vector<Variant> combinations(const std::vector<Dimension>& dims) {
    std::vector<Variant> variants = {Variant()};
    for (const Dimension& dim : dims) {
        std::vector<Variant> grown;
        for (const Variant& partial : variants) {
            for (const std::string& value : dim.second) {
                Variant variant = partial;
                variant.properties.emplace_back(dim.first, value);
                grown.push_back(std::move(variant));
            }
        }
        variants = std::move(grown);
    }
    return variants;
}

}  // namespace

std::string variantName(const Variant& variant) {
    std::string name;
    for (const auto& property : variant.properties) {
        if (!name.empty()) name += ' ';
        name += property.first + "=" + property.second;
    }
    return name;
}

namespace {

// Each name made once: a build's 100,000 variants would otherwise make two per comparison.
void sortByName(std::vector<Variant>* variants) {
    std::vector<std::pair<std::string, size_t>> names;
    names.reserve(variants->size());
    for (size_t i = 0; i < variants->size(); ++i) names.emplace_back(variantName((*variants)[i]), i);
    std::sort(names.begin(), names.end());
    std::vector<Variant> sorted;
    sorted.reserve(variants->size());
    for (const auto& named : names) sorted.push_back(std::move((*variants)[named.second]));
    *variants = std::move(sorted);
}

}  // namespace

DeviceSettings withVariant(const DeviceSettings& device, const Variant& variant) {
    DeviceSettings out = device;
    for (const auto& property : variant.properties) {
        out.props.push_back({property.first + "=" + property.second, device.ownPropOption});
    }
    return out;
}

bool findVariants(const DeviceSettings& device, bool onlyThis, std::vector<Variant>* variants,
                  std::string* log, std::string* error) {
    DeviceWork<VariantList> work = [onlyThis](const DeviceSettings&, VariantList* out) {
        std::vector<Dimension> dims = dimensions(onlyThis);
        // With onlyThis the device's properties are the variant's own: no value is given again.
        if (fitsVariantLimit(dims, &out->error) && (onlyThis || holdsOneLine(dims, &out->error))) {
            out->variants = combinations(dims);
        }
    };
    Answer<VariantList> answer = runOnDevices(std::vector<ChildRun>{{device, ""}}, work, 1).front();
    *log = std::move(answer.log);
    if (!answer.done || !answer.result.error.empty()) {
        *error = answer.done ? answer.result.error : answer.error;
        return false;
    }
    *variants = std::move(answer.result.variants);
    sortByName(variants);
    return true;
}

bool joinVariants(const std::vector<Variant>& a, const std::vector<Variant>& b, std::vector<Variant>* out,
                  std::string* error) {
    std::vector<Dimension> dims;
    for (const char* name : {kSkuProperty, kOemNameProperty, kRegionProperty}) {
        std::set<std::string> values;
        for (const auto* side : {&a, &b}) {
            for (const Variant& variant : *side) {
                for (const auto& property : variant.properties) {
                    if (property.first == name) values.insert(property.second);
                }
            }
        }
        if (!values.empty()) dims.push_back({name, {values.begin(), values.end()}});
    }
    if (!fitsVariantLimit(dims, error)) return false;
    *out = combinations(dims);
    sortByName(out);
    return true;
}

}  // namespace fenkconfig
