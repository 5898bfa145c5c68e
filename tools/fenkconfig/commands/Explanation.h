#pragma once

// What every loaded layer says of one feature, which layer decides it and each attribute: the
// store's own decisions (decideSupport, decideAttribute) with the real queries' answers.
// explain prints it; report shows it per cell.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <FeatureConfigStore.h>

namespace fenkconfig {

struct LayerSay {
    const char* layer;
    bool listed;          // false when this loaded layer does not list the feature
    std::string support;  // the support value after the load
    std::optional<std::string> inFile;  // what the file gives it, nothing when the file lacks it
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
    std::vector<LayerSay> layers;              // the loaded layers, highest first
    std::vector<AttributeOrigin> attributes;  // every attribute a loaded layer gives, by name
};

// Returns the explanation of the feature named name, in any letter case.
Explanation explainOne(android::FeatureConfigStore& store, const std::string& name);

}  // namespace fenkconfig
