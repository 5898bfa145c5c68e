/*
 * Generates the features of a device from their index numbers alone, so equal arguments give equal
 * files. makeDevice fills one map per layer, picks the names that the queries will ask for, and
 * then writes each map as an ini file under the device's root. listingText works out the expected
 * listing from the same maps, without reading the files. selectDevice sets the properties that
 * lead to those files, so it has to run before anything reads them by device path.
 */
#include "DeviceModel.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <FeatureConfigNames.h>

namespace fenkbench {
namespace {

const char* const kPrefixes[] = {"audio", "camera", "display", "gpu",
                                 "media", "network", "power", "sensor"};
const char* const kAttributes[] = {"level",  "max_width", "max_height", "mode",      "vendor_name",
                                   "policy", "threshold", "version",    "timeout_ms"};

// Cycles through the eight prefixes, so neighbouring indices sort far apart: 9 gives
// camera_feature_00009 and 10 gives display_feature_00010. The zero padding keeps names with the
// same prefix in index order up to 99999.
std::string featureName(size_t i) {
    char number[16];
    snprintf(number, sizeof(number), "%05zu", i);
    return std::string(kPrefixes[i % 8]) + "_feature_" + number;
}

// Who holds feature i besides the base layer. Disabled features are base-only, so the
// listing's disabled set is the same whichever layer is read first.
bool disabled(size_t i) { return i % 50 == 49; }
// Takes 1, 4, 7 and so on; 49 would fit too (49 % 3 is 1) but is disabled and stays out.
bool inOverlay(size_t i) { return i % 3 == 1 && !disabled(i); }
// Overlaps with inOverlay: feature 7 is in all three layers, 14 in base and xgm only.
bool inXgm(size_t i) { return i % 7 == 0 && !disabled(i); }

// Builds one section. count includes the support attribute, so the loop adds count - 1 others, and
// 10 uses up all nine entries of kAttributes.
std::map<std::string, std::string> attributes(const std::string& name, size_t i, size_t count,
                                              const char* flavour, const char* support) {
    std::map<std::string, std::string> attrs;
    attrs[android::attributeKey(name, android::kSupportAttribute)] = support;
    // Written as k + 1 < count because count - 1 would wrap around for a count of 0.
    for (size_t k = 0; k + 1 < count; ++k) {
        // Every third value names its layer, such as oem_value_1 for max_width; the others are
        // numbers, such as (5 * 31 + 2 * 7) % 4096 = 169 for i = 5 and k = 2.
        std::string value = k % 3 == 1 ? std::string(flavour) + "_value_" + std::to_string(k)
                                        : std::to_string((i * 31 + k * 7) % 4096);
        attrs[android::attributeKey(name, kAttributes[k])] = value;
    }
    return attrs;
}

// These paths have to agree with the properties in selectDevice: "bench", "eu" and the xgm
// directory appear in both places.
constexpr const char* kBasePath = "/vendor/etc/fenk_config_bench.ini";
constexpr const char* kOverlayPath = "/oem/etc/fenk_config.ini";
constexpr const char* kXgmPath = "/product/etc/xgm/eu/feature_config/fenk_config.ini";

// Writes the sections in the order given, which is not key order: a real file is grouped
// by whoever edits it, so the parser sees inserts all over the map. Returns its size.
size_t writeFile(const android::host::HostDevice& host, const char* devicePath,
                 const std::vector<std::string>& order, const LayerModel& layer) {
    std::ostringstream out;
    for (const std::string& name : order) {
        out << '[' << name << "]\n";
        for (const auto& [key, value] : layer.at(name)) {
            // The map's keys begin with the section name and one separator, which the ini file
            // must not repeat under its section header.
            out << key.substr(name.size() + 1) << " = " << value << '\n';
        }
        out << '\n';
    }
    std::string text = out.str();
    host.write(devicePath, text);
    return text.size();
}

}  // namespace

Device makeDevice(size_t n, size_t perFeature) {
    Device d;
    d.features = n;
    d.host = std::make_unique<android::host::HostDevice>();
    d.basePath = d.host->root() + kBasePath;
    d.overlayPath = d.host->root() + kOverlayPath;
    d.xgmPath = d.host->root() + kXgmPath;
    d.baseDevicePath = kBasePath;
    d.overlayDevicePath = kOverlayPath;
    d.xgmDevicePath = kXgmPath;

    std::vector<std::string> baseOrder, overlayOrder, xgmOrder;
    for (size_t i = 0; i < n; ++i) {
        std::string name = featureName(i);
        d.base[name] = attributes(name, i, perFeature, "vendor", disabled(i) ? "0" : "1");
        baseOrder.push_back(name);
        d.sortedBaseNames.push_back(name);
        if (inOverlay(i)) {
            // The shifted index makes layers differ in their numbers too: for feature 7 the first
            // attribute is 217 in base, 248 here and 279 in xgm, so a value read from the wrong
            // layer shows.
            d.overlay[name] = attributes(name, i + 1, perFeature, "oem", "1");
            overlayOrder.push_back(name);
        }
        if (inXgm(i)) {
            d.xgm[name] = attributes(name, i + 2, perFeature, "xgm", "1");
            xgmOrder.push_back(name);
        }
        // A few features of their own, sorting right beside a base feature.
        if (i % 20 == 5) {
            std::string own = name + "_oem";
            d.overlay[own] = attributes(own, i, perFeature, "oem", "1");
            overlayOrder.push_back(own);
        }
        if (i % 50 == 3) {
            std::string own = name + "_xgm";
            d.xgm[own] = attributes(own, i, perFeature, "xgm", "1");
            xgmOrder.push_back(own);
        }
    }
    std::sort(d.sortedBaseNames.begin(), d.sortedBaseNames.end());
    // Counts the extra features without a loop: indices 5, 25, 45 and so on give (n + 14) / 20,
    // and 3, 53 and so on give (n + 46) / 50. For n = 100 that is 100 + 5 + 2 = 107. The two terms
    // have to follow the conditions in the loop above.
    d.distinctFeatures = n + (n + 14) / 20 + (n + 46) / 50;

    size_t middle = n / 2;
    // Searches upwards from the middle: for n = 100 feature 50 is already base-only, and the first
    // xgm feature from there is 56.
    size_t i = middle;
    while (inOverlay(i) || inXgm(i) || disabled(i)) ++i;
    d.baseOnly = featureName(i);
    i = middle;
    while (!inXgm(i)) ++i;
    d.xgmHit = featureName(i);
    // Extends an existing name, so a lookup has a near neighbour but no match.
    d.miss = featureName(middle) + "_none";
    d.attribute = "max_width";

    d.fileBytes = writeFile(*d.host, kBasePath, baseOrder, d.base) +
                  writeFile(*d.host, kOverlayPath, overlayOrder, d.overlay) +
                  writeFile(*d.host, kXgmPath, xgmOrder, d.xgm);
    return d;
}

std::string listingText(const Device& device) {
    // Each layer's supported features, highest first, so that a key taken first wins.
    std::map<std::string, std::string> merged;
    for (const LayerModel* layer : {&device.xgm, &device.overlay, &device.base}) {
        for (const auto& [name, attrs] : *layer) {
            std::string support = android::attributeKey(name, android::kSupportAttribute);
            // A layer that does not support the feature adds nothing, but lower layers may still
            // do so.
            if (attrs.at(support) != "1") continue;
            merged.emplace(name, android::kSupportAttribute);
            for (const auto& [key, value] : attrs) {
                // emplace keeps what is already there, so the layers are merged attribute by
                // attribute: a value that only the base layer has survives beside an xgm override.
                if (key != support) merged.emplace(key, value);
            }
        }
    }
    std::string text;
    for (const auto& [key, value] : merged) {
        if (!text.empty()) text += '&';
        text += key + '$' + value;
    }
    return text;
}

void selectDevice(const Device& device) {
    device.host->boot({{"ro.boot.vendor.fenk.feature_sku", "bench"},
                       {"ro.fenk.xgm.activate", "true"},
                       {"ro.product.country.region", "eu"},
                       {"ro.xgm.config.regiondir", "/product/etc/xgm/"}});
}

}  // namespace fenkbench
