/*
 * Fixes the order of the layers, highest first, which the walks over kLayers rely on.
 */
#include "Layers.h"

namespace fenkconfig {

using android::FeatureConfigStore;

const NamedLayer kLayers[3] = {
        {"xgm", FeatureConfigStore::Layer::kXgm},
        {"overlay", FeatureConfigStore::Layer::kOverlay},
        {"base", FeatureConfigStore::Layer::kBase},
};

// A file that exists but did not load counts as rejected.
const char* layerState(const FeatureConfigStore::LayerView& view) {
    if (view.loaded()) return "loaded";
    if (view.path.isEmpty()) return "no file";
    return view.exists ? "rejected" : "missing";
}

}  // namespace fenkconfig
