// attributes [FEATURE...]: the name of every attribute that a loaded layer gives the features
// (all of them when none is given), once each, for scripts and the shell completion; a FEATURE
// that no loaded layer holds is named on stderr.

#include <cstdio>
#include <set>

#include <FeatureConfigNames.h>

#include "commands/Command.h"
#include "commands/FoldedName.h"
#include "commands/Hints.h"
#include "commands/Layers.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

int runAttributes(android::FeatureConfigStore& store, const Options& options) {
    std::vector<std::string> features = featureNames(store);
    bool allHeld = true;
    if (!options.args.empty()) {
        features.clear();
        for (const std::string& name : options.args) {
            features.push_back(folded(name));
            allHeld = noteUnheldFeature(store, name) && allHeld;
        }
    }
    std::set<std::string> names;
    for (const NamedLayer& layer : kLayers) {
        android::FeatureConfigStore::LayerView view = store.layer(layer.which);
        if (!view.loaded()) continue;
        for (const std::string& feature : features) {
            ssize_t index = view.map.indexOfKey(android::String8(feature.c_str()));
            if (index < 0) continue;
            const android::AttributeMap& attrs = view.map.valueAt(static_cast<size_t>(index));
            for (size_t i = 0; i < attrs.size(); ++i) names.insert(android::attributeOfKey(attrs.keyAt(i).c_str(), feature));
        }
    }
    for (const std::string& name : names) printf("%s\n", escaped(name).c_str());
    return allHeld ? 0 : 1;
}

}  // namespace

const Command kAttributesCommand = {
        "attributes", "[FEATURE...]",
        "the name of every attribute that a loaded layer gives the\n"
        "features, one per line; exit status 1 when no loaded\n"
        "layer holds a FEATURE",
        0, kAnyCount, nullptr, runAttributes, nullptr};

}  // namespace fenkconfig
