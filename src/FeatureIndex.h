#pragma once

// What the support and attribute queries decide for each feature, worked out once at the
// end of a load: the layers never change after it, so a query asks one hash table instead
// of searching up to three layer maps.

#include <stdint.h>

#include <vector>

#include <FeatureConfigStore.h>

#include "FoldedKey.h"

namespace android {

struct FeatureConfigStore::IndexedFeature {
    const char* name;  // the deciding layer's key; lives as long as the layers
    uint32_t length;
    uint32_t hash;
    Layer decidingLayer;
    bool supported;  // what hasFenkFeature answers
    // The loaded layers that mark the feature "1", highest precedence first: where
    // getFenkFeatureAttribute looks for an attribute.
    uint8_t supportingCount;
    Layer supportingLayers[3];
    const AttributeMap* supporting[3];
};

struct FeatureConfigStore::Index {
    using Feature = IndexedFeature;

    // Indexes the features of the loaded layers, given highest precedence first.
    Index(const LoadedLayer* layers, size_t count);

    // Returns the feature named key, or nullptr when no loaded layer holds it.
    const Feature* find(const FoldedKey& key) const;

private:
    std::vector<Feature> mFeatures;
    std::vector<uint32_t> mSlots;  // open addressing: position in mFeatures + 1, or 0
};

}  // namespace android
