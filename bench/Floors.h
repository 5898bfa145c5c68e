#pragma once

// The floors: for each query, the cheapest correct way to do the store's observable work on
// the same device, with the platform's strings, lock and log calls. The answers are decided
// once from the device model, so a query only folds its names, takes the lock, logs its lines
// and looks the answer up.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <utils/Mutex.h>
#include <utils/String8.h>

#include "DeviceModel.h"

namespace fenkbench {

// An open-addressing table from a folded name to a value.
template <typename Value>
class FloorTable {
public:
    struct Entry {
        android::String8 key;
        uint32_t hash;
        Value value;
    };

    // Sizes the table for count entries.
    explicit FloorTable(size_t count = 0);
    // Adds key, which is not in the table yet.
    void add(const android::String8& key, Value value);
    // Returns the entry of key (hash being its hash), or nullptr.
    const Entry* find(const char* key, size_t length, uint32_t hash) const;

private:
    std::vector<Entry> mEntries;
    std::vector<uint32_t> mSlots;  // position in mEntries plus one; 0 when empty
};

// What one feature's queries answer.
struct FloorFeature {
    bool supported;
    // The attributes that getFenkFeatureAttribute gives, by folded attribute name.
    std::shared_ptr<FloorTable<android::String8>> attributes;
};

class Floors {
public:
    // Decides every answer of the device's store: support and attributes from the highest
    // layer that holds the feature, the listing as its model gives it.
    explicit Floors(const Device& device);

    // The work of hasFenkFeature: one locked look-up, with its log line.
    bool hasFeature(const std::string& name);
    // The work of getFenkFeatureAttribute: its two log lines, two locked look-ups and the
    // result string.
    std::string attribute(const std::string& feature, const std::string& attribute,
                          const std::string& defaultValue);
    // The work of a getAllFenkFeature after the first: the skip lines and a copy of the text,
    // under the lock.
    std::string listing();

    // Returns the listing text.
    const std::string& listingText() const { return mListing; }

private:
    android::Mutex mLock;
    FloorTable<FloorFeature> mFeatures;
    std::string mListing;
    std::vector<android::String8> mSkipped;  // the features a later listing logs as skipped
};

// The reader calls that the store's load has to make on the device's three files, on their
// device paths, in its order, and nothing else: for each file iniparser_load, getnsec, and
// getsecname, getsecnkeys, getseckeys and getstring for every section and key; then
// iniparser_freedict of the three, which the store holds until it goes. Returns the length of
// the values read, so that none of it can be left out.
size_t readLayers(const Device& device);

}  // namespace fenkbench
