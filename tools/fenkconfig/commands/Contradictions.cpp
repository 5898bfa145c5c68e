// The load publishes zygote features layer by layer, base first, and ro. properties are
// write-once, so a higher layer that disables such a feature or changes one of its
// attributes cannot change what a lower layer published.

#include "commands/Contradictions.h"

#include <map>
#include <set>

#include <FeatureConfigNames.h>
#include <hostplatform/HostPlatform.h>

#include "output/Layers.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;
using android::kPublishedPropertyPrefix;
using android::kSupportAttribute;

struct Publisher {
    std::string feature;
    std::string attribute;  // empty for the feature's own property
    const char* layer;      // the first layer, in load order, that publishes it
};

// Returns every property that the loaded layers publish, with its feature and attribute: a
// zygote feature publishes one property for itself and one for each of its attributes.
std::map<std::string, Publisher> publishers(FeatureConfigStore& store) {
    std::map<std::string, Publisher> out;
    for (auto layer = std::rbegin(kLayers); layer != std::rend(kLayers); ++layer) {
        FeatureConfigStore::LayerView view = store.layer(layer->which);
        if (!view.loaded()) continue;
        for (size_t i = 0; i < view.map.size(); ++i) {
            const android::String8& feature = view.map.keyAt(i);
            const android::AttributeMap& attrs = view.map.valueAt(i);
            if (!store.isHaveImplicitSupportZygoteFeature(attrs, feature)) continue;
            out.insert({kPublishedPropertyPrefix + std::string(feature.c_str()),
                        {feature.c_str(), "", layer->name}});
            for (size_t k = 0; k < attrs.size(); ++k) {
                std::string key = attrs.keyAt(k).c_str();
                out.insert({kPublishedPropertyPrefix + key,
                            {feature.c_str(), attributeOf(key, feature.c_str()), layer->name}});
            }
        }
    }
    return out;
}

// Returns what the store answers for the property's feature and attribute, as the rest of
// a finding, or "" when it agrees with the published value.
std::string contradiction(FeatureConfigStore& store, const Publisher& p, const std::string& value) {
    FeatureConfigStore::Decision decision = store.decideSupport(p.feature);
    std::string decidedBy = decision.held ? layerName(decision.layer) : "no loaded layer";
    // The feature's own property and its support attribute both say whether it is supported.
    if (p.attribute.empty() || p.attribute == kSupportAttribute) {
        std::string answer = store.hasFenkFeature(p.feature) ? "1" : "0";
        if (answer == value) return "";
        return "the store answers [" + answer + "] (decided by " + decidedBy + ")";
    }
    FeatureConfigStore::Layer from;
    if (!store.decideAttribute(p.feature, p.attribute, &from)) {
        return decision.supported ? "the store answers the default (no layer that supports it has it)"
                                  : "the store answers the default (not supported, decided by " +
                                            decidedBy + ")";
    }
    std::string answer = store.getFenkFeatureAttribute(p.feature, p.attribute, "");
    if (answer == value) return "";
    return "the store answers [" + escaped(answer) + "] (from " + layerName(from) + ")";
}

}  // namespace

std::vector<Contradiction> findContradictions(FeatureConfigStore& store) {
    std::set<std::string> written;
    std::set<std::string> publishedByLoad;
    const std::string prefix = kPublishedPropertyPrefix;
    for (const auto& write : android::host::propertyWrites()) {
        if (write.name.compare(0, prefix.size(), prefix) != 0) continue;
        written.insert(write.name);
        if (write.result == 0) publishedByLoad.insert(write.name);
    }
    std::map<std::string, std::string> values = android::host::properties();
    std::map<std::string, Publisher> byName = publishers(store);
    std::vector<Contradiction> out;
    for (const std::string& name : written) {
        auto value = values.find(name);
        auto publisher = byName.find(name);
        if (value == values.end() || publisher == byName.end()) continue;  // nothing published
        std::string answer = contradiction(store, publisher->second, value->second);
        if (answer.empty()) continue;
        std::string source = publishedByLoad.count(name) != 0
                                     ? std::string("published by ") + publisher->second.layer
                                     : std::string("set before the load");
        out.push_back({publisher->second.feature,
                       propertyLine(name, value->second) + " " + source + "; " + answer});
    }
    return out;
}

void Contradictions::encode(ResultWriter* out) const {
    out->putCount(found.size());
    for (const Contradiction& c : found) {
        out->put(c.feature);
        out->put(c.text);
    }
}

bool Contradictions::decode(ResultReader* in) {
    size_t count;
    if (!in->getCount(&count)) return false;
    for (size_t i = 0; i < count; ++i) {
        Contradiction c;
        if (!in->get(&c.feature) || !in->get(&c.text)) return false;
        found.push_back(std::move(c));
    }
    return true;
}

}  // namespace fenkconfig
