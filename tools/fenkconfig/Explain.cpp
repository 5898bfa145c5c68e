// Walks the loaded layers the way the queries do, and takes the answers
// themselves from the real queries.

#include "Explain.h"

#include <cstdio>
#include <set>

#include <hostplatform/HostPlatform.h>

#include "Layers.h"
#include "Text.h"

namespace fenkconfig {

using android::AttributeMap;
using android::FeatureConfigStore;
using android::String8;

namespace {

// explainOne joins this to the feature name, as in nfc:fenk-support, to tell the support value
// from the other attributes; it goes to LayerSay::support and stays out of the attribute lists.
constexpr char kSupportAttribute[] = "fenk-support";
constexpr char kSkuProperty[] = "ro.boot.vendor.fenk.feature_sku";

// Boot properties are in no property file, so an empty SKU is easy to miss.
bool skuWasEmpty() {
    // The first recorded read of the SKU decides. When the property has not been read there is
    // nothing to judge by and the answer is false, so ask only after the store has loaded.
    for (const auto& read : android::host::propertyReads()) {
        if (read.name == kSkuProperty) return read.value.empty();
    }
    return false;
}

// Returns the attribute name of a full key, or the key itself when it is not the feature's.
std::string shortName(const std::string& key, const std::string& feature) {
    // The colon is part of the prefix, so for the feature nfc the key nfc:mode becomes mode, while
    // nfcx:mode stays whole.
    std::string prefix = feature + ":";
    return key.compare(0, prefix.size(), prefix) == 0 ? key.substr(prefix.size()) : key;
}

// The attribute query's rule: the highest loaded layer that supports the feature and has the
// attribute gives the value; the value itself comes from the query.
AttributeOrigin originOf(FeatureConfigStore& store, const Explanation& e, const std::string& name) {
    // For an unsupported feature the walk is skipped, so its attributes have no origin even when a
    // layer lists values for them.
    if (e.supported) {
        for (const LayerSay& say : e.layers) {
            // e.layers runs from the highest layer down, so the first match is the one wanted. A
            // layer whose support is not 1 is passed over, and a lower one with support 1 can
            // still give the value.
            if (!say.listed || say.support != "1") continue;
            for (const auto& attribute : say.attributes) {
                if (attribute.first == name) {
                    return {name, store.getFenkFeatureAttribute(e.feature, name, ""), say.layer};
                }
            }
        }
    }
    // Also reached when the attribute is listed only by layers whose support is not 1.
    return {name, "", nullptr};
}

// Gathers what the loaded layers list for one feature, highest layer first, then finds where each
// attribute seen comes from. The supported answer is the store's own, while decidedBy comes from
// this walk.
Explanation explainOne(FeatureConfigStore& store, const std::string& name) {
    String8 folded(name.c_str());
    folded.toLower();
    std::string feature = folded.c_str();
    std::string supportKey = feature + ":" + kSupportAttribute;
    Explanation e{feature, store.hasFenkFeature(feature), nullptr, {}, {}};
    std::set<std::string> attributeNames;
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        // A layer that did not load leaves no LayerSay at all; listed stays false only for a
        // loaded layer without the feature.
        if (!view.loaded()) continue;
        LayerSay say{layer.name, false, "", {}};
        ssize_t index = view.map.indexOfKey(folded);
        if (index >= 0) {
            say.listed = true;
            // Set once, by the highest layer that lists the feature, whatever its support value.
            // Lower layers are still recorded but cannot change it.
            if (e.decidedBy == nullptr) e.decidedBy = layer.name;
            const AttributeMap& attrs = view.map.valueAt(static_cast<size_t>(index));
            for (size_t i = 0; i < attrs.size(); ++i) {
                std::string key = attrs.keyAt(i).c_str();
                std::string value = attrs.valueAt(i).c_str();
                if (key == supportKey) {
                    say.support = value;
                } else {
                    say.attributes.emplace_back(shortName(key, feature), value);
                    // The set merges a name that several layers list into one entry and keeps the
                    // names sorted for the output.
                    attributeNames.insert(say.attributes.back().first);
                }
            }
        }
        e.layers.push_back(std::move(say));
    }
    // This has to wait until the layer loop is done, because originOf searches e.layers.
    for (const std::string& attribute : attributeNames) {
        e.attributes.push_back(originOf(store, e, attribute));
    }
    return e;
}

// An empty value would look like a missing one in the columns, so it is printed as two quotes.
std::string shown(const std::string& value) { return value.empty() ? "\"\"" : escaped(value); }

void printOne(const Explanation& e) {
    std::string answer = e.supported ? "supported" : "not supported";
    if (e.decidedBy != nullptr) {
        printf("%s: %s, decided by %s\n", escaped(e.feature).c_str(), answer.c_str(), e.decidedBy);
    } else {
        printf("%s: %s, no loaded layer lists it\n", escaped(e.feature).c_str(), answer.c_str());
        return;
    }
    std::vector<std::vector<std::string>> rows = {{"layer", "fenk-support", "attributes"}};
    for (const LayerSay& say : e.layers) {
        if (!say.listed) {
            rows.push_back({say.layer, "-", "(not listed)"});
            continue;
        }
        std::string attributes;
        for (const auto& attribute : say.attributes) {
            if (!attributes.empty()) attributes += ' ';
            attributes += escaped(attribute.first) + "=" + shown(attribute.second);
        }
        rows.push_back({say.layer, escaped(say.support), attributes});
    }
    printColumns(rows, "  ");
    if (e.attributes.empty()) return;
    rows = {{"attribute", "value", "from"}};
    for (const AttributeOrigin& origin : e.attributes) {
        // A null layer is printed as (default), which keeps it apart from a layer that gives an
        // empty value, printed as quotes beside the layer's name.
        if (origin.layer == nullptr) {
            rows.push_back({escaped(origin.name), "(default)", "-"});
        } else {
            rows.push_back({escaped(origin.name), shown(origin.value), origin.layer});
        }
    }
    printColumns(rows, "  ");
}

}  // namespace

// Names are explained in the order given, and a name given twice is explained twice.
std::vector<Explanation> explainFeatures(FeatureConfigStore& store,
                                         const std::vector<std::string>& names) {
    std::vector<std::string> features = names.empty() ? featureNames(store) : names;
    std::vector<Explanation> list;
    for (const std::string& feature : features) list.push_back(explainOne(store, feature));
    return list;
}

void printExplanations(FeatureConfigStore& store, const std::vector<Explanation>& list) {
    printf("layers, highest first:\n");
    std::vector<std::vector<std::string>> rows;
    // Unlike the tables per feature, this one also has rows for layers that did not load, with the
    // reason from layerState.
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        rows.push_back({layer.name, layerState(view), escaped(view.path.c_str())});
    }
    printColumns(rows, "  ");
    if (skuWasEmpty()) {
        printf("note: the SKU (%s) is empty; boot properties are in no property file, give it "
               "with --prop\n",
               kSkuProperty);
    }
    if (list.empty()) printf("\nno feature in any loaded layer\n");
    for (const Explanation& e : list) {
        printf("\n");
        printOne(e);
    }
}

}  // namespace fenkconfig
