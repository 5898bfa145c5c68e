// diff: the merged listing of the configuration that the options give (side A) against
// side B's, which the --to- options give as changes to side A. Each side is loaded by the
// real store in a process of its own; the entries are the store's own, merged by its
// getFeatureInfoFromMap, never taken apart from the listing's text.

#include <cstdio>
#include <map>

#include <FeatureConfigStore.h>

#include "device/ChildProcess.h"
#include "commands/Command.h"
#include "commands/OtherSide.h"
#include "output/Layers.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

struct Entry {
    std::string value;
    std::string feature;  // the feature the entry belongs to
    std::string layer;    // the layer the entry was taken from
};

struct Support {
    bool supported;
    std::string layer;  // the layer that decides it
};

struct Listing {
    bool baseLoaded = false;
    std::map<std::string, Entry> entries;
    std::map<std::string, Support> support;  // of every feature that a loaded layer holds
};

// The child's work. Records: whether the base layer is loaded; then "feature", name,
// supported, layer for each feature held; then "entry", key, value, feature, layer for each
// entry. The listing merges the layers as getAllFenkFeature does, highest first,
// each key from the first layer that gives it, and is empty without a loaded base layer.
bool listEntries(Records* out) {
    std::shared_ptr<FeatureConfigStore> store = FeatureConfigStore::getInstance();
    bool baseLoaded = store->layer(FeatureConfigStore::Layer::kBase).loaded();
    out->push_back({field(baseLoaded)});
    for (const std::string& feature : featureNames(*store)) {
        FeatureConfigStore::Decision d = store->decideSupport(feature);
        out->push_back({"feature", feature, field(d.supported), layerName(d.layer)});
    }
    if (!baseLoaded) return true;

    android::Mutex::Autolock lock(FeatureConfigStore::mMapLock);
    android::AttributeMap merged{android::String8()};
    std::map<std::string, const char*> from;
    std::map<std::string, std::string> featureOf;
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store->layer(layer.which);
        if (!view.loaded()) continue;
        for (size_t i = 0; i < view.map.size(); ++i) {
            std::string feature = view.map.keyAt(i).c_str();
            featureOf.emplace(feature, feature);
            const android::AttributeMap& attrs = view.map.valueAt(i);
            for (size_t k = 0; k < attrs.size(); ++k) featureOf.emplace(attrs.keyAt(k).c_str(), feature);
        }
        store->getFeatureInfoFromMap(view.map, merged);
        for (size_t i = 0; i < merged.size(); ++i) from.emplace(merged.keyAt(i).c_str(), layer.name);
    }
    for (size_t i = 0; i < merged.size(); ++i) {
        std::string key = merged.keyAt(i).c_str();
        out->push_back({"entry", key, merged.valueAt(i).c_str(), featureOf[key], from[key]});
    }
    return true;
}

bool loadListing(const Options& options, const char* side, Listing* listing, std::string* error) {
    Records records;
    std::string label = std::string("side ") + side;
    auto work = [](Records* out, std::string*) { return listEntries(out); };
    if (!runInChild(options, label, work, &records, error)) {
        *error = label + ": " + *error;
        return false;
    }
    listing->baseLoaded = isSet(records.at(0).at(0));
    for (size_t i = 1; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.at(0) == "entry") {
            listing->entries[r.at(1)] = {r.at(2), r.at(3), r.at(4)};
        } else {
            listing->support[r.at(1)] = {isSet(r.at(2)), r.at(3)};
        }
    }
    if (!listing->baseLoaded) {
        fprintf(stderr, "fenkconfig: %s lists nothing: its base layer is not loaded\n", label.c_str());
    }
    return true;
}

// Returns where one side's entry for key came from, or why that side has none.
std::string origin(const Listing& listing, const std::string& key, const std::string& feature) {
    auto entry = listing.entries.find(key);
    if (entry != listing.entries.end()) return "from " + entry->second.layer;
    if (!listing.baseLoaded) return "not listed (no base layer)";
    auto support = listing.support.find(feature);
    if (support == listing.support.end()) return "not listed (no loaded layer holds it)";
    if (!support->second.supported) return "not listed (disabled by " + support->second.layer + ")";
    return "not listed (no layer gives it)";
}

void printLine(char side, const std::string& key, const Entry& entry) {
    printf("%c%s=%s\n", side, escaped(key).c_str(), escaped(entry.value).c_str());
}

int runDiff(const Options& options) {
    Listing a, b;
    std::string error;
    if (!loadListing(options, "A", &a, &error) || !loadListing(sideB(options), "B", &b, &error)) {
        fprintf(stderr, "fenkconfig: %s\n", error.c_str());
        return kTroubleStatus;
    }
    std::map<std::string, std::string> differing;  // key, its feature
    auto inA = a.entries.begin();
    auto inB = b.entries.begin();
    while (inA != a.entries.end() || inB != b.entries.end()) {
        if (inB == b.entries.end() || (inA != a.entries.end() && inA->first < inB->first)) {
            printLine('-', inA->first, inA->second);
            differing[inA->first] = inA->second.feature;
            ++inA;
        } else if (inA == a.entries.end() || inB->first < inA->first) {
            printLine('+', inB->first, inB->second);
            differing[inB->first] = inB->second.feature;
            ++inB;
        } else {
            if (inA->second.value != inB->second.value) {
                printLine('-', inA->first, inA->second);
                printLine('+', inB->first, inB->second);
                differing[inA->first] = inA->second.feature;
            }
            ++inA;
            ++inB;
        }
    }
    if (options.verbosity > 0) {
        for (const auto& key : differing) {
            fprintf(stderr, "%s: A %s, B %s\n", escaped(key.first).c_str(),
                    origin(a, key.first, key.second).c_str(),
                    origin(b, key.first, key.second).c_str());
        }
    }
    return differing.empty() ? 0 : 1;
}

}  // namespace

const Command kDiffCommand = {"diff", 0, 0, "diff takes no argument", kOtherSideOptions, nullptr,
                              runDiff};

}  // namespace fenkconfig
