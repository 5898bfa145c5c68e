/*
 * Puts the store's three layers in one fixed order and answers questions about them. The lookups
 * and featureNames both go through kLayers, so its order decides the index that matrix packs into
 * a cell. No state is kept here.
 */
#include "commands/Layers.h"

#include <set>

#include <hostplatform/HostPlatform.h>

namespace fenkconfig {

using android::FeatureConfigStore;

const NamedLayer kLayers[3] = {
        {"xgm", FeatureConfigStore::Layer::kXgm},
        {"overlay", FeatureConfigStore::Layer::kOverlay},
        {"base", FeatureConfigStore::Layer::kBase},
};

const char* layerName(FeatureConfigStore::Layer which) { return kLayers[layerIndex(which)].name; }

// Stops at the last entry without comparing it, so the result stays within kLayers.
size_t layerIndex(FeatureConfigStore::Layer which) {
    size_t i = 0;
    while (i + 1 < 3 && kLayers[i].which != which) ++i;
    return i;
}

std::vector<std::string> featureNames(FeatureConfigStore& store) {
    std::set<std::string> names;
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        if (!view.loaded()) continue;
        for (size_t i = 0; i < view.map.size(); ++i) names.insert(view.map.keyAt(i).c_str());
    }
    return {names.begin(), names.end()};
}

const char* layerState(const FeatureConfigStore::LayerView& view) {
    // Loaded is tested first, since the later answers explain why a layer did not load.
    if (view.loaded()) return "loaded";
    if (view.path.length() == 0) return "no file";
    return view.exists ? "rejected" : "missing";
}

std::string treeFileOf(const FeatureConfigStore::LayerView& view) {
    return view.exists ? android::host::treeFile(view.path.c_str()) : std::string();
}

}  // namespace fenkconfig
