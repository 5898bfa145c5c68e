/*
 * Merges the features of the loaded layers into one hash table and looks them up there. The
 * constructor walks the layers from highest precedence down, so the first one holding a feature
 * fixes its support, and later ones can only extend its list of supporting layers. Names and
 * attribute maps are pointed to, not copied, so the index must go before the layers change.
 */
#include "FeatureIndex.h"

#include <string.h>

#include "AttributeKeys.h"

namespace android {

FeatureConfigStore::Index::Index(const LoadedLayer* layers, size_t count) {
    size_t features = 0;
    for (size_t i = 0; i < count; ++i) features += layers[i].map->size();
    // A power of two lets a mask wrap the probe, and staying at least half empty guarantees that
    // it ends: 20 features give 64 slots.
    size_t slots = 16;
    while (slots < features * 2) slots *= 2;
    mSlots.assign(slots, 0);
    mFeatures.reserve(features);

    for (size_t l = 0; l < count; ++l) {
        const LayerMap& map = *layers[l].map;
        for (size_t i = 0; i < map.size(); ++i) {
            const String8& name = map.keyAt(i);
            const AttributeMap& attrs = map.valueAt(i);
            uint32_t hash = keyHash(name.c_str(), name.length());
            size_t slot = hash & (slots - 1);
            Feature* feature = nullptr;
            // Stops at the feature's own slot or at the empty one where it will go.
            for (; mSlots[slot] != 0; slot = (slot + 1) & (slots - 1)) {
                Feature& f = mFeatures[mSlots[slot] - 1];
                if (f.hash == hash && strcmp(f.name, name.c_str()) == 0) {
                    feature = &f;
                    break;
                }
            }
            bool supported = holdsValue(
                    attrs, FoldedKey(name.c_str(), name.length(), kSupportAttribute).c_str(), "1");
            if (feature == nullptr) {
                // The first loaded layer that holds the feature decides its support.
                mFeatures.push_back({name.c_str(), static_cast<uint32_t>(name.length()), hash,
                                     layers[l].which, supported, 0, {}, {}});
                mSlots[slot] = static_cast<uint32_t>(mFeatures.size());
                feature = &mFeatures.back();
            }
            // Runs even when a higher layer decided "0": supported then stays false although
            // supportingCount is 1.
            if (supported) {
                feature->supportingLayers[feature->supportingCount] = layers[l].which;
                feature->supporting[feature->supportingCount++] = &attrs;
            }
        }
    }
}

const FeatureConfigStore::Index::Feature* FeatureConfigStore::Index::find(
        const FoldedKey& key) const {
    uint32_t hash = key.hash();
    size_t mask = mSlots.size() - 1;
    // Must probe in the constructor's order; an empty slot proves the feature absent.
    for (size_t slot = hash & mask; mSlots[slot] != 0; slot = (slot + 1) & mask) {
        const Feature& f = mFeatures[mSlots[slot] - 1];
        if (f.hash == hash && f.length == key.length() &&
            memcmp(f.name, key.c_str(), key.length()) == 0) {
            return &f;
        }
    }
    return nullptr;
}

}  // namespace android
