// The values compared are those the load read, taken from the property service's record of
// reads, so that looking does not add reads of its own to what dump shows.

#include "commands/Hints.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include <FeatureConfigLocations.h>
#include <FeatureConfigNames.h>
#include <hostplatform/HostPlatform.h>

#include "device/Variants.h"
#include "output/Layers.h"
#include "output/NearNames.h"
#include "output/Text.h"
#include "output/FoldedName.h"
#include "output/Diagnostics.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

void noteChoice(const char* property, const std::string& value, const std::string& chosen,
                const std::string& instead, const char* kind, const std::vector<std::string>& held) {
    // The tree holds the name, so the device tree has said why the load could not use it.
    if (std::find(held.begin(), held.end(), value) != held.end()) return;
    std::string text = std::string(property) + "=" + escaped(value) + " chooses " + escaped(chosen) +
                       ", which the tree lacks, so " + instead + "; ";
    text += held.empty() ? std::string("the tree holds no ") + kind + " file"
                         : std::string("the tree's ") + kind + "s: " + namesList(nearestFirst(value, held));
    printDiagnostic(text);
}

std::string instead(FeatureConfigStore& store, FeatureConfigStore::Layer which, const char* name) {
    FeatureConfigStore::LayerView view = store.layer(which);
    std::string path = escaped(view.path.c_str());
    if (path.empty()) return std::string("no ") + name + " layer loads";
    return std::string("the ") + name + " layer is " + path + (view.exists ? "" : ", missing too");
}

}  // namespace

std::optional<std::string> readByLoad(const char* name) {
    std::optional<std::string> value;
    for (const auto& read : android::host::propertyReads()) {
        if (read.name == name) value = read.value;
    }
    return value;
}

void noteMissingChoices(FeatureConfigStore& store) {
    using namespace android;  // the names header
    std::optional<std::string> sku = readByLoad(kSkuProperty);
    if (sku && !sku->empty()) {
        std::string chosen = skuConfigPath(*sku);
        if (chosen != store.layer(FeatureConfigStore::Layer::kBase).path.c_str()) {
            noteChoice(kSkuProperty, *sku, chosen,
                       instead(store, FeatureConfigStore::Layer::kBase, "base"), "SKU", treeSkus());
        }
    }
    std::optional<std::string> oem = readByLoad(kOemNameProperty);
    FeatureConfigStore::LayerView overlay = store.layer(FeatureConfigStore::Layer::kOverlay);
    if (oem && !overlay.exists) {
        noteChoice(kOemNameProperty, *oem, overlay.path.c_str(), "no overlay layer loads", "OEM name",
                   treeOemNames());
    }
    std::optional<std::string> regionValue = readByLoad(kRegionProperty);
    if (regionValue && !regionValue->empty() &&
        store.layer(FeatureConfigStore::Layer::kXgm).path != android::pathRegion) {
        noteChoice(kRegionProperty, *regionValue, android::pathRegion,
                   instead(store, FeatureConfigStore::Layer::kXgm, "xgm"), "region",
                   treeRegions(readByLoad(kRegionDirProperty).value_or("")));
    }
}

std::vector<std::string> nearFeatures(FeatureConfigStore& store, const std::string& feature) {
    return nearestNames(folded(feature), featureNames(store));
}

bool attributeHeld(FeatureConfigStore& store, const std::string& attribute,
                   std::vector<std::string>* near) {
    std::string name = folded(attribute);
    std::set<std::string> attributes;
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        if (!view.loaded()) continue;
        for (size_t i = 0; i < view.map.size(); ++i) {
            std::string feature = view.map.keyAt(i).c_str();
            const android::AttributeMap& attrs = view.map.valueAt(i);
            for (size_t k = 0; k < attrs.size(); ++k) attributes.insert(attributeOf(attrs.keyAt(k).c_str(), feature));
        }
    }
    if (attributes.count(name) != 0) return true;
    *near = nearestNames(name, {attributes.begin(), attributes.end()});
    return false;
}

bool noteUnheldFeature(FeatureConfigStore& store, const std::string& feature) {
    std::string key = folded(feature);
    if (store.decideSupport(key).held) return true;
    std::vector<std::string> near = nearestNames(key, featureNames(store));
    printDiagnostic("no loaded layer holds the feature '" + key + "'" +
                    (near.empty() ? "" : "; nearest: " + namesList(near)));
    return false;
}

void noteUnheldAttribute(FeatureConfigStore& store, const std::string& feature,
                         const std::string& attribute) {
    std::string name = folded(feature);
    std::string key = name + ":" + folded(attribute);
    std::set<std::string> attributes;
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        if (!view.loaded()) continue;
        ssize_t index = view.map.indexOfKey(android::String8(name.c_str()));
        if (index < 0) continue;
        const android::AttributeMap& attrs = view.map.valueAt(static_cast<size_t>(index));
        if (attrs.indexOfKey(android::String8(key.c_str())) >= 0) return;
        for (size_t i = 0; i < attrs.size(); ++i) attributes.insert(attributeOf(attrs.keyAt(i).c_str(), name));
    }
    if (attributes.empty()) return;  // no loaded layer holds the feature: said of the feature
    std::vector<std::string> near =
            nearestNames(folded(attribute), {attributes.begin(), attributes.end()});
    printDiagnostic("no loaded layer gives the feature '" + name + "' the attribute '" +
                    folded(attribute) + "'" + (near.empty() ? "" : "; nearest: " + namesList(near)));
}

}  // namespace fenkconfig
