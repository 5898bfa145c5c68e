/*
 * Builds the explanation of one feature by asking the store for its decisions and then reading
 * each loaded layer's map directly. The name is folded first, because the keys looked up and
 * compared are built from it. The walk over the layers records what each one says and collects the
 * attribute names on the way; only after it is each collected name resolved to its deciding layer
 * and value. The store must already be loaded.
 */
#include "commands/Explanation.h"

#include <set>

#include <FeatureConfigNames.h>

#include "commands/FoldedName.h"
#include "commands/Layers.h"

namespace fenkconfig {

namespace {

using android::AttributeMap;
using android::FeatureConfigStore;
using android::kSupportAttribute;

AttributeOrigin originOf(FeatureConfigStore& store, const std::string& feature,
                         const std::string& name) {
    FeatureConfigStore::Layer from;
    // from is set only when a layer decides the attribute, so it must not be read after a false
    // return.
    if (!store.decideAttribute(feature, name, &from)) return {name, "", nullptr};
    return {name, store.getFenkFeatureAttribute(feature, name, ""), layerName(from)};
}

}  // namespace

Explanation explainOne(FeatureConfigStore& store, const std::string& name) {
    std::string feature = folded(name);
    std::string supportKey = android::attributeKey(feature, kSupportAttribute);
    FeatureConfigStore::Decision decision = store.decideSupport(feature);
    Explanation e{feature, store.hasFenkFeature(feature),
                  decision.held ? layerName(decision.layer) : nullptr, {}, {}};
    std::set<std::string> attributeNames;
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        // Layers that are not loaded get no entry, so the list can be shorter than kLayers and
        // must not be indexed like it.
        if (!view.loaded()) continue;
        LayerSay say{layer.name, false, "", {}, {}};
        ssize_t index = view.map.indexOfKey(android::String8(feature.c_str()));
        if (index >= 0) {
            say.listed = true;
            const AttributeMap& attrs = view.map.valueAt(static_cast<size_t>(index));
            for (size_t i = 0; i < attrs.size(); ++i) {
                std::string key = attrs.keyAt(i).c_str();
                std::string value = attrs.valueAt(i).c_str();
                if (key == supportKey) {
                    say.support = value;
                    // The map holds the value after the load, so the parsed file is asked for the
                    // original. Without an entry there inFile stays unset, which is not the same
                    // as an empty value.
                    if (view.dict != nullptr && iniparser_find_entry(view.dict, key.c_str())) {
                        const char* raw = iniparser_getstring(view.dict, key.c_str(), nullptr);
                        say.inFile = raw != nullptr ? raw : "";
                    }
                } else {
                    say.attributes.emplace_back(android::attributeOfKey(key, feature), value);
                    attributeNames.insert(say.attributes.back().first);
                }
            }
        }
        e.layers.push_back(std::move(say));
    }
    for (const std::string& attribute : attributeNames) {
        e.attributes.push_back(originOf(store, feature, attribute));
    }
    return e;
}

}  // namespace fenkconfig
