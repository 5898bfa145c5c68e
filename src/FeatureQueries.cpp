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
    return holdsValue(attrs, FoldedKey(feature.c_str(), feature.length(), kSupportAttribute).c_str(), "1");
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

// The entries of a listing, each key once, with an open-addressing table over their
// positions, so that a key costs no allocation of its own.
class ListedEntries {
public:
    explicit ListedEntries(size_t expected) {
        size_t slots = 16;
        while (slots < expected + expected / 4) slots *= 2;
        mSlots.resize(slots);
        mEntries.reserve(expected);
    }

    // Returns true when an entry has key.
    bool holds(std::string_view key) const { return mSlots[slotOf(key)].position != 0; }
    // Adds the entry unless one with its key is there already: the first layer wins.
    void add(std::string_view key, std::string_view value) {
        Slot& slot = mSlots[slotOf(key)];
        if (slot.position != 0) return;
        mEntries.push_back({key, value});
        slot = {static_cast<uint32_t>(mEntries.size()), keyHash(key.data(), key.size())};
    }
    std::vector<Entry>& entries() { return mEntries; }

private:
    struct Slot {
        uint32_t position = 0;  // in mEntries, plus one; 0 for an empty slot
        uint32_t hash = 0;
    };

    // Returns the slot that holds key, or the empty one where it would go.
    size_t slotOf(std::string_view key) const {
        uint32_t hash = keyHash(key.data(), key.size());
        size_t mask = mSlots.size() - 1;
        size_t i = hash & mask;
        while (mSlots[i].position != 0 &&
               !(mSlots[i].hash == hash && mEntries[mSlots[i].position - 1].key == key)) {
            i = (i + 1) & mask;
        }
        return i;
    }

    std::vector<Entry> mEntries;
    std::vector<Slot> mSlots;
};

// Returns the number of attributes in layer: what a listing may take from it.
size_t attributeCount(const LayerMap& layer) {
    size_t attributes = 0;
    for (size_t i = 0; i < layer.size(); ++i) attributes += layer.valueAt(i).size();
    return attributes;
}

// What one walk of the layers for a listing works on: the disabled records it reads and adds
// to, the entries it takes, and the names of the features a later listing skips. A quiet walk,
// on a copy of the records, logs nothing.
struct ListingWalk {
    DefaultKeyedVector<String8, bool>& disabled;
    ListedEntries& listed;
    std::vector<const char*>& skipped;
    bool logged;
};

// Adds one feature to the walk's entries as getFeatureInfoFromMap and dealFeatureInfoFromMap
// do, with their log lines and disabled records: skipped when recorded disabled, recorded when
// disabled here and no higher layer listed it.
void listFeature(const String8& name, const AttributeMap& attrs, ListingWalk& walk) {
    if (findKey(walk.disabled, name.c_str()) >= 0) {
        if (walk.logged) ALOGD("getFeatureInfoFromMap skip disabled feature=%s", name.c_str());
        walk.skipped.push_back(name.c_str());
        return;
    }
    FoldedKey supportKey(name.c_str(), name.length(), kSupportAttribute);
    ssize_t support = findKey(attrs, supportKey.c_str());
    const char* supportValue =
            support >= 0 ? attrs.valueAt(static_cast<size_t>(support)).c_str() : "";
    if (strcmp(supportValue, "0") == 0) {
        if (!walk.listed.holds(view(name))) {
            walk.disabled.add(name, true);
            if (walk.logged) ALOGD("dealFeatureInfoFromMap add disabled feature=%s", name.c_str());
            // The next listing skips this feature where this one met it.
            walk.skipped.push_back(name.c_str());
        }
        return;
    }
    for (size_t a = 0; a < attrs.size(); ++a) {
        if (static_cast<ssize_t>(a) != support) {
            walk.listed.add(view(attrs.keyAt(a)), view(attrs.valueAt(a)));
        } else if (strcmp(supportValue, "1") == 0) {
            walk.listed.add(view(name), kSupportAttribute);
        }
    }
}

// Returns the entries sorted by key as key$value joined by '&'.
std::string joinEntries(std::vector<Entry>& entries) {
    // Keys hold no NUL, so string_view order is strcmp order.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& x, const Entry& y) { return x.key < y.key; });
    size_t length = entries.size() * 2;
    for (const Entry& e : entries) length += e.key.size() + e.value.size();
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) text += '&';
        text += entries[i].key;
        text += '$';
        text += entries[i].value;
    }
    return text;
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
    // The same walk as getFeatureInfoFromMap and dealFeatureInfoFromMap, with the same log
    // lines and disabled records, but the entries are gathered and sorted once instead of
    // being inserted one by one into the middle of a sorted AttributeMap. It runs once for
    // each state of the disabled records; later listings return the kept text.
    LoadedLayer layers[3];
    size_t count = loadedLayers(layers);
    size_t attributes = 0;
    for (size_t l = 0; l < count; ++l) attributes += attributeCount(*layers[l].map);
    ListedEntries listed(attributes);
    std::vector<const char*> skipped;
    ListingWalk walk{mDisabledFeatures, listed, skipped, true};
    for (size_t l = 0; l < count; ++l) {
        const LayerMap& layer = *layers[l].map;
        for (size_t i = 0; i < layer.size(); ++i) listFeature(layer.keyAt(i), layer.valueAt(i), walk);
    }

    std::string text;
    if (count == 0 || layers[count - 1].which != Layer::kBase) {
        text = "not exist mConfigMap";
    } else if (listed.entries().empty()) {
        text = "null featureContent";
    } else {
        text = joinEntries(listed.entries());
    }
    mKeptListing.reset(new KeptListing{mDisabledFeatures.size(), std::move(skipped), text});
    return text;
}

std::vector<FeatureConfigStore::ListedEntry> FeatureConfigStore::listedEntries() {
    Mutex::Autolock lock(mMapLock);
    LoadedLayer layers[3];
    size_t count = loadedLayers(layers);
    std::vector<ListedEntry> out;
    if (count == 0 || layers[count - 1].which != Layer::kBase) return out;
    size_t attributes = 0;
    for (size_t l = 0; l < count; ++l) attributes += attributeCount(*layers[l].map);
    ListedEntries listed(attributes);
    DefaultKeyedVector<String8, bool> disabled = mDisabledFeatures;  // this walk records nothing
    std::vector<const char*> skipped;
    ListingWalk walk{disabled, listed, skipped, false};
    for (size_t l = 0; l < count; ++l) {
        const LayerMap& layer = *layers[l].map;
        for (size_t i = 0; i < layer.size(); ++i) {
            // A feature's entries are the ones its step adds.
            size_t before = listed.entries().size();
            listFeature(layer.keyAt(i), layer.valueAt(i), walk);
            for (size_t e = before; e < listed.entries().size(); ++e) {
                const Entry& entry = listed.entries()[e];
                out.push_back({std::string(entry.key), std::string(entry.value),
                               layer.keyAt(i).c_str(), layers[l].which});
            }
        }
    }
    std::sort(out.begin(), out.end(),
              [](const ListedEntry& x, const ListedEntry& y) { return x.key < y.key; });
    return out;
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
