// The three questions callers ask: is a feature supported, one attribute of
// it, and the merged listing. Each reads the loaded layers under mMapLock,
// xgm first, then overlay, then base. Support and attribute answers come from
// the index that the load builds; the listing merges the layers themselves.

#include <FeatureConfigStore.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "AttributeKeys.h"
#include "FeatureIndex.h"
#include "FoldedKey.h"
#include "KeptListing.h"
#include "StoreLog.h"

namespace android {

bool FeatureConfigStore::isSupportFeatureInnerFromAttributeMap(const AttributeMap& attrs,
                                                               const String8& feature) {
    return holdsValue(attrs, attributeKey(feature, kSupportAttribute).c_str(), "1");
}

bool FeatureConfigStore::hasFenkFeature(const std::string& name) {
    return isSupported(name, FoldedKey(name.c_str())) != nullptr;
}

const FeatureConfigStore::IndexedFeature* FeatureConfigStore::isSupported(
        const std::string& name, const FoldedKey& feature) {
    // The key is made by the caller, outside the lock: it needs no shared state.
    Mutex::Autolock lock(mMapLock);
    ALOGD("FenkConfigStore::hasFenkFeature %s", name.c_str());
    const IndexedFeature* indexed = mIndex->find(feature);
    return indexed != nullptr && indexed->supported ? indexed : nullptr;
}

std::string FeatureConfigStore::getFenkFeatureAttribute(const std::string& feature,
                                                        const std::string& attribute,
                                                        const std::string& defaultValue) {
    ALOGD("FenkConfigStore::getFenkFeatureAttribute %s,%s", feature.c_str(), attribute.c_str());
    FoldedKey f(feature.c_str());
    // The index and the layers it points into stay as they are until the next load, which
    // never overlaps a query, so the feature found by the support query is still current.
    const IndexedFeature* indexed = isSupported(feature, f);
    if (indexed == nullptr) return std::string(defaultValue.c_str());

    FoldedKey key(f, attribute.c_str());
    Mutex::Autolock lock(mMapLock);
    Layer from;
    const String8* value = supportedAttribute(*indexed, key, &from);
    return std::string(value != nullptr ? value->c_str() : defaultValue.c_str());
}

const String8* FeatureConfigStore::supportedAttribute(const IndexedFeature& feature,
                                                      const FoldedKey& key, Layer* from) {
    for (uint8_t i = 0; i < feature.supportingCount; ++i) {
        const AttributeMap& attrs = *feature.supporting[i];
        ssize_t at = findKey(attrs, key.c_str());
        if (at >= 0) {
            *from = feature.supportingLayers[i];
            return &attrs.valueAt(static_cast<size_t>(at));
        }
    }
    return nullptr;
}

FeatureConfigStore::Decision FeatureConfigStore::decideSupport(const std::string& feature) {
    FoldedKey f(feature.c_str());
    Mutex::Autolock lock(mMapLock);
    const IndexedFeature* indexed = mIndex->find(f);
    if (indexed == nullptr) return {false, Layer::kBase, false};
    return {true, indexed->decidingLayer, indexed->supported};
}

bool FeatureConfigStore::decideAttribute(const std::string& feature, const std::string& attribute,
                                         Layer* from) {
    FoldedKey f(feature.c_str());
    FoldedKey key(f, attribute.c_str());
    Mutex::Autolock lock(mMapLock);
    const IndexedFeature* indexed = mIndex->find(f);
    if (indexed == nullptr || !indexed->supported) return false;
    return supportedAttribute(*indexed, key, from) != nullptr;
}

namespace {

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::string_view view(const String8& s) { return std::string_view(s.c_str(), s.length()); }

// The keys a listing has taken so far, which are the keys of its entries: open addressing
// over positions in the entry list, eight bytes a slot, so that the table stays in cache.
class ListedKeys {
public:
    ListedKeys(const std::vector<Entry>& entries, size_t expected) : mEntries(entries) {
        size_t slots = 16;
        while (slots < expected + expected / 4) slots *= 2;
        mSlots.resize(slots);
    }

    // Returns true when key is the key of an entry.
    bool holds(std::string_view key) const {
        uint32_t hash = keyHash(key.data(), key.size());
        size_t mask = mSlots.size() - 1;
        for (size_t i = hash & mask; mSlots[i].position != 0; i = (i + 1) & mask) {
            if (mSlots[i].hash == hash && mEntries[mSlots[i].position - 1].key == key) return true;
        }
        return false;
    }
    // Returns false when key is listed; otherwise records that the entry just added to the
    // list holds it, and returns true. Call it after adding the entry, and remove the entry
    // again when it returns false.
    bool takeLast() {
        std::string_view key = mEntries.back().key;
        uint32_t hash = keyHash(key.data(), key.size());
        size_t mask = mSlots.size() - 1;
        size_t i = hash & mask;
        for (; mSlots[i].position != 0; i = (i + 1) & mask) {
            if (mSlots[i].hash == hash && mEntries[mSlots[i].position - 1].key == key) return false;
        }
        mSlots[i] = {static_cast<uint32_t>(mEntries.size()), hash};
        return true;
    }

private:
    struct Slot {
        uint32_t position = 0;  // in the entry list, plus one; 0 for an empty slot
        uint32_t hash = 0;
    };

    const std::vector<Entry>& mEntries;
    std::vector<Slot> mSlots;
};

// Sorts by key, merging the ascending runs that the entries already form: each layer gives
// its features in key order, so there are few runs unless names nest ("cam" < "cam2" <
// "cam:max"). Keys hold no NUL, so string_view order is strcmp order.
void sortByKey(std::vector<Entry>& entries) {
    auto less = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    std::vector<size_t> bounds{0};
    for (size_t i = 1; i < entries.size(); ++i) {
        if (less(entries[i], entries[i - 1])) bounds.push_back(i);
    }
    bounds.push_back(entries.size());
    while (bounds.size() > 2) {
        size_t runs = bounds.size() - 1;
        std::vector<size_t> merged{0};
        size_t r = 0;
        for (; r + 2 <= runs; r += 2) {
            std::inplace_merge(entries.begin() + bounds[r], entries.begin() + bounds[r + 1],
                               entries.begin() + bounds[r + 2], less);
            merged.push_back(bounds[r + 2]);
        }
        if (r < runs) merged.push_back(bounds[runs]);
        bounds.swap(merged);
    }
}

}  // namespace

std::string FeatureConfigStore::getAllFenkFeature() {
    Mutex::Autolock lock(mMapLock);
    if (mKeptListing != nullptr && mKeptListing->disabledCount == mDisabledFeatures.size()) {
        for (const char* name : mKeptListing->skipped) {
            ALOGD("getFeatureInfoFromMap skip disabled feature=%s", name);
        }
        return mKeptListing->text;
    }
    mKeptListing.reset();
    std::vector<const char*> skipped;
    // The same walk as getFeatureInfoFromMap and dealFeatureInfoFromMap, with the same log
    // lines and disabled records, but the entries are gathered and sorted once instead of
    // being inserted one by one into the middle of a sorted AttributeMap.
    LoadedLayer layers[3];
    size_t count = loadedLayers(layers);
    size_t attributes = 0;
    for (size_t l = 0; l < count; ++l) {
        for (size_t i = 0; i < layers[l].map->size(); ++i) {
            attributes += layers[l].map->valueAt(i).size();
        }
    }
    std::vector<Entry> entries;
    entries.reserve(attributes);

    // A key is listed once, from the first layer that gives it. When no feature name holds
    // ':', a key can only repeat as the same feature's key in another layer, so it is looked
    // up in the attribute maps that the feature was taken from before; otherwise every key
    // goes through one table of all keys listed.
    bool nested = mIndex->namesNest();
    ListedKeys listed(entries, nested ? attributes : 0);
    struct Taken {
        const AttributeMap* maps[3];  // the maps the feature's keys were taken from
        uint8_t count;
        bool named;  // its name is listed
    };
    std::vector<Taken> taken(nested ? 0 : mIndex->size(), Taken{{}, 0, false});

    for (size_t l = 0; l < count; ++l) {
        const LayerMap& layer = *layers[l].map;
        for (size_t i = 0; i < layer.size(); ++i) {
            const String8& name = layer.keyAt(i);
            if (findKey(mDisabledFeatures, name.c_str()) >= 0) {
                ALOGD("getFeatureInfoFromMap skip disabled feature=%s", name.c_str());
                skipped.push_back(name.c_str());
                continue;
            }
            const AttributeMap& attrs = layer.valueAt(i);
            FoldedKey supportKey(name.c_str(), name.length(), kSupportAttribute);
            ssize_t support = findKey(attrs, supportKey.c_str());
            const char* supportValue =
                    support >= 0 ? attrs.valueAt(static_cast<size_t>(support)).c_str() : "";
            Taken* before = nullptr;
            if (!nested) {
                const IndexedFeature* indexed =
                        mIndex->find(name.c_str(), name.length(), keyHash(name.c_str(), name.length()));
                before = &taken[mIndex->position(indexed)];
            }
            bool nameListed = nested ? listed.holds(view(name)) : before->named;
            if (strcmp(supportValue, "0") == 0) {
                if (!nameListed) {
                    mDisabledFeatures.add(name, true);
                    ALOGD("dealFeatureInfoFromMap add disabled feature=%s", name.c_str());
                    // The next listing skips this feature where this one met it.
                    skipped.push_back(name.c_str());
                }
                continue;
            }
            // The name goes before the feature's own keys, which all start with it, so that
            // each feature's entries come out in key order. None of them is the name, so
            // whether it was listed before does not depend on when it is asked.
            bool named = strcmp(supportValue, "1") == 0;
            if (named && !nameListed) {
                entries.push_back({view(name), kSupportAttribute});
                if (nested) listed.takeLast();
                if (!nested) before->named = true;
            }
            for (size_t a = 0; a < attrs.size(); ++a) {
                if (static_cast<ssize_t>(a) == support) continue;
                const String8& key = attrs.keyAt(a);
                if (nested) {
                    entries.push_back({view(key), view(attrs.valueAt(a))});
                    if (!listed.takeLast()) entries.pop_back();
                    continue;
                }
                bool seen = false;
                for (uint8_t m = 0; m < before->count && !seen; ++m) {
                    seen = findKey(*before->maps[m], key.c_str()) >= 0;
                }
                if (!seen) entries.push_back({view(key), view(attrs.valueAt(a))});
            }
            if (!nested) before->maps[before->count++] = &attrs;
        }
    }
    std::string text;
    if (count == 0 || layers[count - 1].which != Layer::kBase) {
        text = "not exist mConfigMap";
    } else if (entries.empty()) {
        text = "null featureContent";
    } else {
        sortByKey(entries);
        size_t length = entries.size() * 2;
        for (const Entry& e : entries) length += e.key.size() + e.value.size();
        text.reserve(length);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i != 0) text += '&';
            text += entries[i].key;
            text += '$';
            text += entries[i].value;
        }
    }
    mKeptListing.reset(new KeptListing{mDisabledFeatures.size(), std::move(skipped), text});
    return text;
}

bool FeatureConfigStore::getFeatureInfoFromMap(const LayerMap& layer, AttributeMap& out) {
    for (size_t i = 0; i < layer.size(); ++i) {
        const String8& name = layer.keyAt(i);
        if (findKey(mDisabledFeatures, name.c_str()) >= 0) {
            ALOGD("getFeatureInfoFromMap skip disabled feature=%s", name.c_str());
            continue;
        }
        dealFeatureInfoFromMap(layer.valueAt(i), name, out);
    }
    return true;
}

bool FeatureConfigStore::dealFeatureInfoFromMap(const AttributeMap& attrs, const String8& name,
                                                AttributeMap& out) {
    String8 supportKey = attributeKey(name, kSupportAttribute);
    if (holdsValue(attrs, supportKey.c_str(), "0")) {
        // Only a feature that no higher layer has listed is recorded disabled: the record
        // outlives this listing and must not hide what a higher layer supports.
        if (findKey(out, name.c_str()) < 0) {
            mDisabledFeatures.add(name, true);
            ALOGD("dealFeatureInfoFromMap add disabled feature=%s", name.c_str());
        }
        return true;
    }
    for (size_t i = 0; i < attrs.size(); ++i) {
        const String8& key = attrs.keyAt(i);
        if (key != supportKey) {
            if (findKey(out, key.c_str()) < 0) out.add(key, attrs.valueAt(i));
        } else if (attrs.valueAt(i) == "1" && findKey(out, name.c_str()) < 0) {
            out.add(name, String8(kSupportAttribute));
        }
    }
    return true;
}

}  // namespace android
