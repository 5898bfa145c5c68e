/*
 * Does the least work that gives the store's answers and log lines, as the yardstick for its
 * times. The Floors constructor merges the three layers in advance into one hash table of
 * features, each with its own table of attributes, and prepares the listing text. A query then
 * folds and hashes its key in one pass, takes the lock, logs and probes the table. The tables do
 * not change after construction. readLayers stands apart from them: it parses the three files
 * again on each call, as the floor of a load.
 */
#include "Floors.h"

// The store's own tag: the log filter looks it up as it looks up the store's.
#define LOG_TAG "_F_FeatureConfigStore"

#include <string.h>

#include <map>
#include <set>

#include <FeatureConfigNames.h>
#include <iniparser.h>
#include <log/log.h>

namespace fenkbench {
namespace {

using android::String8;

// The top bit of each of the eight bytes in a word.
constexpr uint64_t kHigh = 0x8080808080808080ull;
// Multiplying a small number by this puts it in every byte: 0x3f becomes 0x3f3f3f3f3f3f3f3f.
constexpr uint64_t kOnes = 0x0101010101010101ull;

// Returns word with its bytes 'A' to 'Z' folded to lower case.
uint64_t foldWord(uint64_t word) {
    // With the top bits cleared no sum below exceeds 0x7f + 0x3f = 0xbe, so nothing carries into
    // the next byte.
    uint64_t low = word & ~kHigh;
    // Leaves the top bit set in just the bytes 'A' to 'Z'. The first sum reaches 0x80 from 'A' on
    // (0x41 + 0x3f), the second only from the byte after 'Z' (0x5b + 0x25), and ~word rules out
    // bytes that are not ASCII.
    uint64_t upper = (low + kOnes * (0x80 - 'A')) & ~(low + kOnes * (0x80 - 'Z' - 1)) & ~word & kHigh;
    // The mark 0x80 shifted right by two is 0x20, the bit that separates the cases: 0x41 | 0x20 is
    // 0x61, 'a'.
    return word | upper >> 2;
}

// The multiplication carries differences upwards; the shift, which binds tighter than ^, brings
// them back down to the low bits that choose a slot.
uint64_t mix(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * 0x9e3779b97f4a7c15ull;
    return hash ^ hash >> 29;
}

// A name folded to lower case as String8::toLower folds it, hashed in the same pass.
class FloorKey {
public:
    explicit FloorKey(const char* text) : mLength(strlen(text)) {
        // The terminator needs a place too, so 127 characters still fit inline and 128 go to the
        // heap.
        if (mLength >= sizeof(mInline)) mHeap.reset(new char[mLength + 1]);
        // May point into this very object, so a FloorKey has to stay where it was built.
        mText = mHeap ? mHeap.get() : mInline;
        // Starting from the length tells apart keys whose last bytes pad to the same word.
        uint64_t hash = mLength;
        size_t i = 0;
        // Takes eight bytes at a time, through memcpy because text need not be aligned. A name of
        // 13 characters makes one word here and leaves five bytes for the tail.
        for (; i + 8 <= mLength; i += 8) {
            uint64_t word;
            memcpy(&word, text + i, 8);
            word = foldWord(word);
            memcpy(mText + i, &word, 8);
            hash = mix(hash, word);
        }
        uint64_t tail = 0;
        for (size_t k = 0; i + k < mLength; ++k) {
            char c = text[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
            mText[i + k] = c;
            tail |= static_cast<uint64_t>(static_cast<unsigned char>(c)) << (8 * k);
        }
        mText[mLength] = '\0';
        // The tail is mixed in even when it is empty, as for a length of 8.
        mHash = static_cast<uint32_t>(mix(hash, tail));
    }

    const char* text() const { return mText; }
    size_t length() const { return mLength; }
    uint32_t hash() const { return mHash; }

private:
    char mInline[128];
    std::unique_ptr<char[]> mHeap;  // for names that do not fit inline
    char* mText;
    size_t mLength;
    uint32_t mHash;
};

const std::string kSupportSuffix = std::string(":") + android::kSupportAttribute;

// Returns the layer's value of the feature's support attribute, "" when it has none.
std::string supportOf(const LayerModel& layer, const std::string& name) {
    // A missing feature and a missing attribute both give "", which counts neither as "1" nor as
    // "0".
    auto feature = layer.find(name);
    if (feature == layer.end()) return "";
    auto support = feature->second.find(name + kSupportSuffix);
    return support != feature->second.end() ? support->second : "";
}

// Reads the file at path as the load must: its sections, their keys and every value; keeps the
// dictionary in *dict, as the store keeps its layers' until it goes. Returns the values' length.
size_t readLayer(const std::string& path, std::vector<const char*>& keys, dictionary** dict) {
    *dict = iniparser_load(path.c_str());
    if (*dict == nullptr) return 0;
    size_t total = 0;
    int sections = iniparser_getnsec(*dict);
    for (int i = 0; i < sections; ++i) {
        const char* section = iniparser_getsecname(*dict, i);
        int count = iniparser_getsecnkeys(*dict, section);
        // iniparser fills an array that the caller provides, so it has to be large enough
        // beforehand. The vector is reused between sections and files, which saves allocations.
        keys.resize(static_cast<size_t>(count > 0 ? count : 0) + 1);
        iniparser_getseckeys(*dict, section, keys.data());
        for (int k = 0; k < count; ++k) {
            const char* value = iniparser_getstring(*dict, keys[static_cast<size_t>(k)], "x");
            total += value != nullptr ? strlen(value) : 0;
        }
    }
    return total;
}

}  // namespace

// Makes the number of slots a power of two, at least 16 and at least twice count: 300 entries get
// 1024. At most half the slots are filled, so every probe meets an empty one and ends.
template <typename Value>
FloorTable<Value>::FloorTable(size_t count) {
    size_t slots = 16;
    while (slots < count * 2) slots *= 2;
    mSlots.assign(slots, 0);
    mEntries.reserve(count);
}

// Neither grows the table nor looks for duplicates, so at most count distinct keys may be added.
// The key is stored as given while find compares folded text, so it has to be lower case already.
template <typename Value>
void FloorTable<Value>::add(const String8& key, Value value) {
    FloorKey folded(key.c_str());
    size_t mask = mSlots.size() - 1;
    size_t slot = folded.hash() & mask;
    while (mSlots[slot] != 0) slot = (slot + 1) & mask;
    mEntries.push_back({key, folded.hash(), std::move(value)});
    // Stores the entry's index plus one, because 0 marks an empty slot.
    mSlots[slot] = static_cast<uint32_t>(mEntries.size());
}

template <typename Value>
const typename FloorTable<Value>::Entry* FloorTable<Value>::find(const char* key, size_t length,
                                                                 uint32_t hash) const {
    size_t mask = mSlots.size() - 1;
    for (size_t slot = hash & mask; mSlots[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& e = mEntries[mSlots[slot] - 1];
        // The cheap comparisons come first, and equal lengths keep memcmp within both strings.
        if (e.hash == hash && e.key.length() == length && memcmp(e.key.c_str(), key, length) == 0) {
            return &e;
        }
    }
    return nullptr;
}

// The member functions are defined in this source file, so the two tables in use are instantiated
// here for others to link against.
template class FloorTable<FloorFeature>;
template class FloorTable<String8>;

Floors::Floors(const Device& device) {
    const LayerModel* layers[] = {&device.xgm, &device.overlay, &device.base};
    std::set<std::string> names;
    for (const LayerModel* layer : layers) {
        for (const auto& feature : *layer) names.insert(feature.first);
    }
    mFeatures = FloorTable<FloorFeature>(names.size());
    for (const std::string& name : names) {
        const LayerModel* deciding = nullptr;
        std::map<std::string, std::string> given;  // attribute name, value
        for (const LayerModel* layer : layers) {
            if (layer->count(name) == 0) continue;
            // The highest layer that has the feature decides whether it is supported, even if its
            // value is not "1".
            if (deciding == nullptr) deciding = layer;
            // A layer that does not support the feature gives no attributes; among the others the
            // highest one's value stays, since emplace does not overwrite.
            if (supportOf(*layer, name) != "1") continue;
            for (const auto& [key, value] : layer->at(name)) given.emplace(key.substr(name.size() + 1), value);
        }
        FloorFeature feature{supportOf(*deciding, name) == "1",
                             std::make_unique<FloorTable<String8>>(given.size())};
        for (const auto& [attribute, value] : given) {
            feature.attributes->add(String8(attribute.c_str()), String8(value.c_str()));
        }
        mFeatures.add(String8(name.c_str()), std::move(feature));
    }

    // What the listings record disabled, and so what every later listing skips, layer by layer.
    std::set<std::string> listed, disabled;
    for (const LayerModel* layer : layers) {
        for (const auto& feature : *layer) {
            std::string support = supportOf(*layer, feature.first);
            // A "0" counts only if no layer read earlier listed the feature: "1" in the overlay
            // and "0" in base leaves it enabled.
            if (support == "0" && listed.count(feature.first) == 0) disabled.insert(feature.first);
            if (support == "1") listed.insert(feature.first);
        }
    }
    for (const LayerModel* layer : layers) {
        for (const auto& feature : *layer) {
            // A name goes in once for each layer that has it, and listing logs it as often.
            if (disabled.count(feature.first) != 0) mSkipped.push_back(String8(feature.first.c_str()));
        }
    }
    mListing = fenkbench::listingText(device);
}

bool Floors::hasFeature(const std::string& name) {
    // Folded and hashed before the lock is taken, to keep the locked part short.
    FloorKey key(name.c_str());
    android::Mutex::Autolock lock(mLock);
    ALOGD("FenkConfigStore::hasFenkFeature %s", name.c_str());
    const auto* found = mFeatures.find(key.text(), key.length(), key.hash());
    return found != nullptr && found->value.supported;
}

std::string Floors::attribute(const std::string& feature, const std::string& attribute,
                              const std::string& defaultValue) {
    // The order of the two log lines matters: checkSame compares them with the store's.
    ALOGD("FenkConfigStore::getFenkFeatureAttribute %s,%s", feature.c_str(), attribute.c_str());
    FloorKey name(feature.c_str());
    const FloorFeature* supported = nullptr;
    {
        android::Mutex::Autolock lock(mLock);
        ALOGD("FenkConfigStore::hasFenkFeature %s", feature.c_str());
        const auto* found = mFeatures.find(name.text(), name.length(), name.hash());
        // The pointer stays valid after the lock is released, because no query changes the tables.
        if (found != nullptr && found->value.supported) supported = &found->value;
    }
    if (supported == nullptr) return std::string(defaultValue.c_str());
    FloorKey key(attribute.c_str());
    android::Mutex::Autolock lock(mLock);
    const auto* value = supported->attributes->find(key.text(), key.length(), key.hash());
    if (value == nullptr) return std::string(defaultValue.c_str());
    return std::string(value->value.c_str(), value->value.length());
}

std::string Floors::listing() {
    android::Mutex::Autolock lock(mLock);
    for (const String8& name : mSkipped) ALOGD("getFeatureInfoFromMap skip disabled feature=%s", name.c_str());
    return mListing;
}

size_t readLayers(const Device& device) {
    std::vector<const char*> keys;
    dictionary* dicts[3];
    // The order in which the three calls run is not fixed, which does no harm: each sizes keys for
    // itself and fills its own dictionary pointer.
    size_t total = readLayer(device.baseDevicePath, keys, &dicts[0]) +
                   readLayer(device.overlayDevicePath, keys, &dicts[1]) +
                   readLayer(device.xgmDevicePath, keys, &dicts[2]);
    // Freed only after all three files are read, so the dictionaries are in memory together, as in
    // a loaded store.
    for (dictionary* dict : dicts) {
        if (dict != nullptr) iniparser_freedict(dict);
    }
    return total;
}

}  // namespace fenkbench
