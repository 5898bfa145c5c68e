#pragma once

// Why a feature is what it is: every loaded layer's say, the deciding layer, the
// answer, and where each attribute's value comes from.

#include <string>
#include <utility>
#include <vector>

#include <FeatureConfigStore.h>

namespace fenkconfig {

struct LayerSay {
    const char* layer;
    bool listed;          // false when this loaded layer does not list the feature
    std::string support;  // the support value after the load
    std::vector<std::pair<std::string, std::string>> attributes;  // short name, value; no support
};

struct AttributeOrigin {
    std::string name;
    std::string value;
    const char* layer;  // nullptr when no layer gives it, so the query gives the caller's default
};

struct Explanation {
    std::string feature;
    bool supported;
    const char* decidedBy;  // nullptr when no loaded layer lists the feature
    std::vector<LayerSay> layers;
    std::vector<AttributeOrigin> attributes;
};

// Returns one explanation per feature named (folded to lower case), or for every feature of
// the loaded layers in key order when names is empty.
std::vector<Explanation> explainFeatures(android::FeatureConfigStore& store,
                                         const std::vector<std::string>& names);

// Prints the layers and the explanations as aligned text.
void printExplanations(android::FeatureConfigStore& store, const std::vector<Explanation>& list);

}  // namespace fenkconfig
