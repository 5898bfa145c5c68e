// diff: the merged listing of the configuration that the options give (side A) against
// side B's, which the --to- options give as changes to side A. Each side is loaded by the
// real store in a process of its own; the entries are the store's own listing's, as
// listedEntries gives them, never taken apart from the listing's text.

#include <cstdio>
#include <map>

#include <FeatureConfigStore.h>

#include "commands/Command.h"
#include "commands/Hints.h"
#include "commands/Layers.h"
#include "commands/OtherSide.h"
#include "device/DeviceRuns.h"
#include "OptionNames.h"
#include "output/Diagnostics.h"
#include "output/RunLogs.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

struct Entry {
    std::string value;
    std::string feature;  // the feature the entry belongs to
    std::string layer;    // the layer the entry was taken from

    template <typename Fields>
    bool fields(Fields& f) {
        return f(value) && f(feature) && f(layer);
    }
};

struct Support {
    bool supported = false;
    std::string layer;  // the layer that decides it

    template <typename Fields>
    bool fields(Fields& f) {
        return f(supported) && f(layer);
    }
};

// One side's merged listing, as its child sends it back.
struct Listing {
    bool baseLoaded = false;
    std::map<std::string, Entry> entries;
    std::map<std::string, Support> support;  // of every feature that a loaded layer holds

    template <typename Fields>
    bool fields(Fields& f) {
        return f(baseLoaded) && f(support) && f(entries);
    }
};

// The child's work: the store's own merged listing, entry by entry with its feature and layer,
// and how each feature's support is decided, for -v; the choices it could not make, said.
void listEntries(FeatureConfigStore& store, const DeviceSettings&, Listing* out) {
    noteMissingChoices(store);
    out->baseLoaded = store.layer(FeatureConfigStore::Layer::kBase).loaded();
    for (const std::string& feature : featureNames(store)) {
        FeatureConfigStore::Decision d = store.decideSupport(feature);
        out->support[feature] = {d.supported, layerName(d.layer)};
    }
    for (const FeatureConfigStore::ListedEntry& e : store.listedEntries()) {
        out->entries[e.key] = {e.value, e.feature, layerName(e.layer)};
    }
}

// Loads both sides at once; fills *logs with what they wrote on stderr. Returns false, having
// said why, when one could not be loaded.
bool loadListings(const Options& options, Listing* a, Listing* b, RunLogs* logs) {
    std::vector<ChildRun> runs = {{deviceOf(options), "side A"}, {sideB(options), "side B"}};
    std::vector<Answer<Listing>> answers = runOnDevices<Listing>(runs, onLoadedStore<Listing>(listEntries), options.jobs);
    bool done = true;
    for (size_t i = 0; i < runs.size(); ++i) {
        logs->add(i, answers[i].log);
        done = done && answers[i].done;
    }
    if (!done) {
        logs->print(options.verbosity);
        for (size_t i = 0; i < runs.size(); ++i) {
            if (!answers[i].done) printDiagnostic(runs[i].label + ": " + answers[i].error);
        }
        return false;
    }
    *a = std::move(answers[0].result);
    *b = std::move(answers[1].result);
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
    if (!givesSideB(options)) {
        // Side B would be side A, and "no difference" would look like an answer.
        printDiagnostic(std::string("diff needs side B: ") + kToRootFlag + ", " + kToImageFlag + ", " + kToPropsFlag +
                        " or " + kToPropFlag + "; try 'fenkconfig --help'");
        return kTroubleStatus;
    }
    Listing a, b;
    RunLogs logs({"side A", "side B"}, "side", "sides");
    if (!loadListings(options, &a, &b, &logs)) return kTroubleStatus;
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
            printStderrLine(key.first + ": A " + origin(a, key.first, key.second) + ", B " +
                            origin(b, key.first, key.second));
        }
    }
    // The reasons first: the sides' notes are the same for every key.
    logs.print(options.verbosity);
    if (!a.baseLoaded) printDiagnostic("side A lists nothing: its base layer is not loaded");
    if (!b.baseLoaded) printDiagnostic("side B lists nothing: its base layer is not loaded");
    return differing.empty() ? 0 : 1;
}

}  // namespace

const Command kDiffCommand = {
        "diff", "",
        "the merged listing against side B's (--to- options);\n"
        "exit status 1 when they differ",
        0, 0, "diff takes no argument", nullptr, runDiff};

}  // namespace fenkconfig
