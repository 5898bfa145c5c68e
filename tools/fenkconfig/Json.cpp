/*
 * Builds the JSON documents as ordered_json values, so keys come out in the order they are added
 * here, and turns them into text in one place. The explain form takes finished explanations and
 * adds the state of the layers. The dump form combines the store's layers with the property files
 * and reads recorded during the run, and the props form needs only the recorded property writes,
 * so both describe what has happened up to the call.
 */
#include "Json.h"

#include <cutils/properties.h>
#include <hostplatform/HostPlatform.h>
#include <nlohmann/json.hpp>

#include "Device.h"
#include "Layers.h"

namespace fenkconfig {

using android::FeatureConfigStore;
using json = nlohmann::ordered_json;

namespace {

// File data need not be UTF-8; the strict default would throw on it.
std::string text(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace);
}

// A JSON string cannot be built from a null pointer, so the test has to come first.
json nameOrNull(const char* name) { return name != nullptr ? json(name) : json(nullptr); }

// An unlisted layer gets only the keys layer and listed, so a reader must look at listed before
// the other two.
json layerSay(const LayerSay& say) {
    json out = {{"layer", say.layer}, {"listed", say.listed}};
    if (!say.listed) return out;
    out["fenk-support"] = say.support;
    out["attributes"] = json::object();
    for (const auto& attribute : say.attributes) out["attributes"][attribute.first] = attribute.second;
    return out;
}

json explanation(const Explanation& e) {
    json out = {{"feature", e.feature},
                {"supported", e.supported},
                {"decidedBy", nameOrNull(e.decidedBy)},
                {"layers", json::array()},
                {"attributes", json::object()}};
    for (const LayerSay& say : e.layers) out["layers"].push_back(layerSay(say));
    for (const AttributeOrigin& origin : e.attributes) {
        // A null value means no layer gives the attribute; an empty string means a layer gives it
        // as empty.
        out["attributes"][origin.name] = {
                {"value", origin.layer != nullptr ? json(origin.value) : json(nullptr)},
                {"from", nameOrNull(origin.layer)}};
    }
    return out;
}

}  // namespace

std::string explainJson(FeatureConfigStore& store, const std::vector<Explanation>& list) {
    // The arrays are created up front so that an empty list is written as [] and not left out.
    json out = {{"layers", json::array()}, {"features", json::array()}};
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        out["layers"].push_back(
                {{"layer", layer.name}, {"state", layerState(view)}, {"path", view.path.c_str()}});
    }
    for (const Explanation& e : list) out["features"].push_back(explanation(e));
    return text(out);
}

std::string dumpJson(FeatureConfigStore& store) {
    json out = {{"layers", json::array()},
                {"propertyFiles", json::array()},
                {"propertiesRead", json::array()}};
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        out["layers"].push_back({{"layer", layer.name},
                                 {"path", view.path.c_str()},
                                 {"filePresent", view.exists},
                                 {"parsed", view.parsed},
                                 {"sections", view.sectionNum}});
    }
    for (const std::string& file : propertyFilesRead()) out["propertyFiles"].push_back(file);
    // The cut counts bytes: with PROPERTY_VALUE_MAX at 92, a value of 100 bytes is shown as its
    // first 91 with bytes 100. A UTF-8 character split by the cut is replaced in text.
    for (const auto& read : android::host::propertyReads()) {
        // The value as property_get gives it, and its whole length.
        out["propertiesRead"].push_back({{"name", read.name},
                                         {"value", read.value.substr(0, PROPERTY_VALUE_MAX - 1)},
                                         {"bytes", read.value.size()}});
    }
    return text(out);
}

// The top level is an array here, [] when no property was written.
std::string propsJson() {
    json out = json::array();
    for (const auto& write : android::host::propertyWrites()) {
        out.push_back({{"name", write.name}, {"value", write.value}, {"result", write.result}});
    }
    return text(out);
}

}  // namespace fenkconfig
