#pragma once

// The store's three layers by name, highest precedence first.

#include <string>
#include <vector>

#include <FeatureConfigStore.h>

namespace fenkconfig {

struct NamedLayer {
    const char* name;
    android::FeatureConfigStore::Layer which;
};

// xgm, overlay, base: the order in which the queries read them. The load reads them the
// other way round.
extern const NamedLayer kLayers[3];

// Returns "xgm", "overlay" or "base".
const char* layerName(android::FeatureConfigStore::Layer which);

// Returns the position of which in kLayers.
size_t layerIndex(android::FeatureConfigStore::Layer which);

// Returns the name of every feature that a loaded layer holds, once each, in key order.
std::vector<std::string> featureNames(android::FeatureConfigStore& store);

// Returns "loaded", "no file" (no path to load), "missing" or "rejected" (the reader failed).
const char* layerState(const android::FeatureConfigStore::LayerView& view);

// Returns the file in the device tree that the layer's path resolves to, "" when it had no file.
std::string treeFileOf(const android::FeatureConfigStore::LayerView& view);

}  // namespace fenkconfig
