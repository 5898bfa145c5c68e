// explain [FEATURE...]: what every loaded layer says of each feature, which layer decides
// it and each attribute, and the answers. The decisions are the store's own
// (decideSupport, decideAttribute); the answers come from the real queries.

#include <cstdio>
#include <optional>
#include <vector>

#include <FeatureConfigLocations.h>
#include <FeatureConfigNames.h>
#include <hostplatform/HostPlatform.h>

#include "commands/Command.h"
#include "commands/Explanation.h"
#include "commands/Hints.h"
#include "commands/Layers.h"
#include "output/Columns.h"
#include "output/Json.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;
using android::kSkuProperty;
using android::kSupportAttribute;

// Which file the load took for a layer and the candidates it tried and passed over.
struct LayerChoice {
    const char* state;  // as layerState gives it, or "off" for the xgm layer with its scheme off
    std::string path;   // the path loaded from, or why there is none
    std::vector<std::string> passedOver;
};

// Boot properties are in no property file, so an empty SKU is easy to miss.
bool skuWasEmpty() {
    // The first recorded read of the SKU property decides. When the load never read it the answer
    // is false, so the note in printText appears only for a value that was read and found empty.
    for (const auto& read : android::host::propertyReads()) {
        if (read.name == kSkuProperty) return read.value.empty();
    }
    return false;
}

// Works backwards from the load's result: it rebuilds the list of candidate paths from the
// property values the load read, then drops the path the layer really has. What remains was passed
// over. The rebuilt list has to follow the load's own order and conditions, or explain would name
// files that were never tried.
LayerChoice choiceOf(FeatureConfigStore& store, FeatureConfigStore::Layer which) {
    using namespace android;  // the names header
    FeatureConfigStore::LayerView view = store.layer(which);
    LayerChoice choice{layerState(view), view.path.c_str(), {}};
    std::vector<std::string> tried;
    if (which == FeatureConfigStore::Layer::kBase) {
        tried.push_back(skuConfigPath(readByLoad(kSkuProperty).value_or("")));
    } else if (which == FeatureConfigStore::Layer::kXgm) {
        // The load reads the region only with the scheme on.
        std::optional<std::string> region = readByLoad(kRegionProperty);
        // A region that was never read differs from one read as empty: the first means the scheme
        // is off and ends here with the reason as path; the second means it is on, and the fenk
        // directory may still give a candidate.
        if (!region) return {"off", std::string(kXgmActivateProperty) + " is not true", {}};
        if (!region->empty()) tried.push_back(pathRegion);
        // The region's file comes first, so when it is the one loaded the fenk path was not
        // reached and must not be listed as tried.
        if (!readByLoad(kFenkDirProperty).value_or("").empty() && choice.path != pathRegion) {
            tried.push_back(pathFenk);
        }
        // Only the text in choice changes; view.path stays as the store gave it.
        if (tried.empty()) choice.path = std::string("no region and no ") + kFenkDirProperty;
    }
    // For a layer with an empty path every candidate is kept; for a loaded one, its own path is
    // left out. If A and B were tried and B was loaded, only A is passed over.
    for (const std::string& candidate : tried) {
        if (candidate != view.path.c_str()) choice.passedOver.push_back(candidate);
    }
    return choice;
}

// Returns the support value as the file gives it and, when the load changed it, what it became.
std::string supportShown(const LayerSay& say) {
    // Three cases: no entry in the file gives "absent -> Y", an unchanged value gives just the
    // value, a changed one gives 'X' -> Y. The quotes keep an empty value visible, as ''.
    if (!say.inFile) return "absent -> " + escaped(say.support);
    if (*say.inFile == say.support) return escaped(say.support);
    return "'" + escaped(*say.inFile) + "' -> " + escaped(say.support);
}

void printOne(const Explanation& e) {
    std::string answer = e.supported ? "supported" : "not supported";
    // Attributes come only from layers that list the feature, so with no such layer both tables
    // would be empty and are left out.
    if (e.decidedBy == nullptr) {
        printf("%s: %s, no loaded layer lists it\n", escaped(e.feature).c_str(), answer.c_str());
        return;
    }
    printf("%s: %s, decided by %s\n", escaped(e.feature).c_str(), answer.c_str(), e.decidedBy);
    std::vector<std::vector<std::string>> rows = {{"layer", kSupportAttribute, "attributes"}};
    for (const LayerSay& say : e.layers) {
        if (!say.listed) {
            // The dash tells a layer that does not list the feature from one whose support value
            // is empty.
            rows.push_back({say.layer, "-", "(not listed)"});
            continue;
        }
        std::string attributes;
        for (const auto& attribute : say.attributes) {
            if (!attributes.empty()) attributes += ' ';
            attributes += escaped(attribute.first) + "=" + shown(attribute.second);
        }
        rows.push_back({say.layer, supportShown(say), attributes});
    }
    printColumns(rows, "  ");
    if (e.attributes.empty()) return;
    rows = {{"attribute", "value", "from"}};
    for (const AttributeOrigin& origin : e.attributes) {
        // The stored value is "" here, which could pass for a real empty value; the null layer is
        // what tells them apart.
        if (origin.layer == nullptr) {
            rows.push_back({escaped(origin.name), "(default)", "-"});
        } else {
            rows.push_back({escaped(origin.name), shown(origin.value), origin.layer});
        }
    }
    printColumns(rows, "  ");
}

// With treeFiles, each layer's row also names the file in the tree that it came from.
void printText(FeatureConfigStore& store, const std::vector<Explanation>& list, bool treeFiles) {
    printf("layers, highest first:\n");
    std::vector<std::vector<std::string>> rows;
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        LayerChoice choice = choiceOf(store, layer.which);
        std::string passedOver;
        for (const std::string& candidate : choice.passedOver) {
            passedOver += (passedOver.empty() ? "" : ", ") + escaped(candidate);
        }
        // A layer with no path shows what was tried in place of the path. One that is off, or had
        // nothing to try, has no candidates either, so it falls through to the row below, where
        // choice.path holds the reason.
        if (view.path.length() == 0 && !passedOver.empty()) {
            rows.push_back({layer.name, choice.state, "tried " + passedOver});
            continue;
        }
        rows.push_back({layer.name, choice.state, escaped(choice.path)});
        if (treeFiles) rows.back().push_back(escaped(treeFileOf(view)));
        if (!passedOver.empty()) rows.back().push_back("after " + passedOver);
    }
    printColumns(rows, "  ");
    if (skuWasEmpty()) {
        printf("note: the SKU (%s) is empty; boot properties are in no property file, give it "
               "with --prop\n",
               kSkuProperty);
    }
    // Happens only when no feature was named on the command line, since each named one gets an
    // explanation even if no layer holds it.
    if (list.empty()) printf("\nno feature in any loaded layer\n");
    for (const Explanation& e : list) {
        printf("\n");
        printOne(e);
    }
}

Json layerSayJson(const LayerSay& say) {
    Json out = {{"layer", say.layer}, {"listed", say.listed}};
    if (!say.listed) return out;
    out[kSupportAttribute] = say.support;
    // null means the file has no entry for the support value; "" means it has one that is empty.
    out["inFile"] = say.inFile ? Json(*say.inFile) : Json(nullptr);
    out["attributes"] = Json::object();
    for (const auto& attribute : say.attributes) out["attributes"][attribute.first] = attribute.second;
    return out;
}

Json explanationJson(const Explanation& e) {
    Json out = {{"feature", e.feature},
                {"supported", e.supported},
                {"decidedBy", nameOrNull(e.decidedBy)},
                {"layers", Json::array()},
                {"attributes", Json::object()}};
    for (const LayerSay& say : e.layers) out["layers"].push_back(layerSayJson(say));
    for (const AttributeOrigin& origin : e.attributes) {
        out["attributes"][origin.name] = {
                {"value", origin.layer != nullptr ? Json(origin.value) : Json(nullptr)},
                {"from", nameOrNull(origin.layer)}};
    }
    return out;
}

void printJson(FeatureConfigStore& store, const std::vector<Explanation>& list) {
    Json out = {{"layers", Json::array()}, {"features", Json::array()}};
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        LayerChoice choice = choiceOf(store, layer.which);
        out["layers"].push_back({{"layer", layer.name},
                                 {"state", choice.state},
                                 {"path", view.path.c_str()},
                                 {"passedOver", choice.passedOver}});
    }
    for (const Explanation& e : list) out["features"].push_back(explanationJson(e));
    printf("%s\n", jsonText(out).c_str());
}

int runExplain(FeatureConfigStore& store, const Options& options) {
    std::vector<std::string> features = options.args.empty() ? featureNames(store) : options.args;
    std::vector<Explanation> list;
    // Only names from the command line need the check, as featureNames takes its names from the
    // store. An unheld name is still explained, and the status stays 0.
    for (const std::string& feature : options.args) noteUnheldFeature(store, feature);
    for (const std::string& feature : features) list.push_back(explainOne(store, feature));
    if (options.json) {
        printJson(store, list);
    } else {
        printText(store, list, options.verbosity > 0);
    }
    return 0;
}

}  // namespace

const Command kExplainCommand = {
        "explain", "[FEATURE...]",
        "what each layer says of each feature, and the answer",
        0, kAnyCount, nullptr, runExplain, nullptr};

}  // namespace fenkconfig
