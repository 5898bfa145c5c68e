// The load publishes zygote features layer by layer, base first, and ro. properties are
// write-once, so a higher layer that disables such a feature or changes one of its
// attributes cannot change what a lower layer published.

#include "commands/Contradictions.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include <FeatureConfigNames.h>
#include <android-base/strings.h>
#include <hostplatform/HostPlatform.h>

#include "commands/Layers.h"
#include "output/Counts.h"
#include "output/Text.h"
#include "readers/IniLines.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;
using android::kPublishedPropertyPrefix;
using android::kSupportAttribute;

const std::vector<ContradictionRule> kRules = {
        {"published-support", "A published support property that the store's answer for the feature contradicts."},
        {"published-value", "A published attribute property whose value the store's answer contradicts."},
        {"published-default", "A published attribute property for which the store gives the caller's default."},
        {"set-before-load", "A property set before the load, which the load could not publish over."},
        {"enabled-by-omission", "A higher layer lists a feature without fenk-support 0 or 1, which the load makes 1, and so enables what the layer below it disables."},
};

struct Publisher {
    std::string feature;
    std::string attribute;  // empty for the feature's own property
    const char* layer;      // the first layer, in load order, that publishes it
    FeatureConfigStore::Layer which;
};

// Returns the line of the layer's file that gives the attribute (empty: the section line), the
// last one, whose value the reader keeps; 0 when the file cannot be read again.
int lineOf(FeatureConfigStore& store, FeatureConfigStore::Layer which, const std::string& feature,
           const std::string& attribute) {
    std::string path = android::host::devicePath(store.layer(which).path.c_str());
    std::ifstream in(path);
    if (path.empty() || !in) return 0;
    int line = 0;
    for (const IniLine& l : readIniLines(in)) {
        if (l.section == feature && l.isSection == attribute.empty() && l.key == attribute) {
            line = l.number;
        }
    }
    return line;
}

// Returns what the layer's file gives the feature's support attribute, or nothing when it gives
// none; the load turns anything but "0" and "1" into "1".
std::optional<std::string> supportInFile(const FeatureConfigStore::LayerView& view, const std::string& feature) {
    std::string key = android::attributeKey(feature, kSupportAttribute);
    if (view.dict == nullptr || iniparser_find_entry(view.dict, key.c_str()) == 0) return std::nullopt;
    const char* value = iniparser_getstring(view.dict, key.c_str(), nullptr);
    return std::string(value != nullptr ? value : "");
}

// The feature, when the layer that decides it supports it only because its file gives no valid
// fenk-support, while the next loaded layer that holds it disables it.
std::optional<Contradiction> enabledByOmission(FeatureConfigStore& store, const std::string& feature) {
    FeatureConfigStore::Decision decision = store.decideSupport(feature);
    if (!decision.held || !decision.supported) return std::nullopt;
    FeatureConfigStore::LayerView deciding = store.layer(decision.layer);
    std::optional<std::string> given = supportInFile(deciding, feature);
    if (given && (*given == "0" || *given == "1")) return std::nullopt;
    const android::String8 name(feature.c_str());
    const android::String8 supportKey(android::attributeKey(feature, kSupportAttribute).c_str());
    bool below = false;
    for (const NamedLayer& layer : kLayers) {
        below = below || layer.which == decision.layer;
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        if (!below || layer.which == decision.layer || !view.loaded()) continue;
        ssize_t index = view.map.indexOfKey(name);
        if (index < 0) continue;
        if (view.map.valueAt(static_cast<size_t>(index)).valueFor(supportKey) != "0") return std::nullopt;
        std::string how = given ? "gives it fenk-support '" + escaped(*given) + "'"
                                : std::string("lists it without fenk-support");
        return Contradiction{feature,
                             "[" + escaped(feature) + "] is enabled by " + layerName(decision.layer) +
                                     ", whose file " + how + ", which the load makes '1'; " + layer.name +
                                     " disables it",
                             "enabled-by-omission",
                             android::host::treeFile(deciding.path.c_str()),
                             lineOf(store, decision.layer, feature, "")};
    }
    return std::nullopt;
}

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
                        {feature.c_str(), "", layer->name, layer->which}});
            for (size_t k = 0; k < attrs.size(); ++k) {
                std::string key = attrs.keyAt(k).c_str();
                out.insert({kPublishedPropertyPrefix + key,
                            {feature.c_str(), android::attributeOfKey(key, feature.c_str()), layer->name,
                             layer->which}});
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

const std::vector<ContradictionRule>& contradictionRules() { return kRules; }

std::vector<Contradiction> findContradictions(FeatureConfigStore& store) {
    std::set<std::string> written;
    std::set<std::string> publishedByLoad;
    for (const auto& write : android::host::propertyWrites()) {
        if (!android::base::StartsWith(write.name, kPublishedPropertyPrefix)) continue;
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
        const Publisher& p = publisher->second;
        const char* rule = publishedByLoad.count(name) == 0 ? "set-before-load"
                           : p.attribute.empty() || p.attribute == kSupportAttribute ? "published-support"
                           : answer.find("the default") != std::string::npos ? "published-default"
                                                                              : "published-value";
        out.push_back({p.feature, propertyLine(name, value->second) + " " + source + "; " + answer, rule,
                       android::host::treeFile(store.layer(p.which).path.c_str()),
                       lineOf(store, p.which, p.feature, p.attribute)});
    }
    for (const std::string& feature : featureNames(store)) {
        std::optional<Contradiction> enabled = enabledByOmission(store, feature);
        if (enabled) out.push_back(std::move(*enabled));
    }
    return out;
}

std::string placeText(const FindingPlace& place) {
    if (place.file.empty()) return "";
    return place.file + (place.line > 0 ? ":" + std::to_string(place.line) : "");
}

void FindingGroups::add(size_t variant, const std::vector<Contradiction>& found) {
    for (const Contradiction& c : found) {
        ++mFindings;
        auto known = mIndex.emplace(std::make_pair(c.rule, c.text), mGroups.size());
        if (known.second) mGroups.push_back({c, {}, {}});
        FindingGroup& group = mGroups[known.first->second];
        FindingPlace place{c.file, c.line};
        if (std::find(group.places.begin(), group.places.end(), place) == group.places.end()) {
            group.places.push_back(place);
        }
        if (group.variants.empty() || group.variants.back() != variant) group.variants.push_back(variant);
    }
}

namespace {

// Past this many values a property's part of the description says too little to be read.
constexpr size_t kMostValuesNamed = 4;

// Returns the values, shown, joined by ", ", or nothing when there are too many to name.
std::optional<std::string> valuesText(const std::set<std::string>& values) {
    if (values.size() > kMostValuesNamed) return std::nullopt;
    std::string text;
    for (const std::string& value : values) text += (text.empty() ? "" : ", ") + shown(value);
    return text;
}

}  // namespace

FoundInVariants::FoundInVariants(const std::vector<Variant>& checked) : mChecked(checked) {
    for (const Variant& variant : checked) {
        mValues.resize(variant.properties.size());
        for (size_t d = 0; d < variant.properties.size(); ++d) mValues[d].insert(variant.properties[d].second);
    }
}

FoundIn FoundInVariants::operator()(const std::vector<size_t>& variants) const {
    if (mChecked.size() == 1) return {"in the variant checked", true};
    if (variants.size() == mChecked.size()) return {"in all " + counted(mChecked.size(), "variant", "variants"), false};
    std::string text = "in " + countText(variants.size()) + " of " + counted(mChecked.size(), "variant", "variants");
    // The variants are told by the values they take when they are exactly those that take them,
    // whatever the properties not named.
    size_t combinations = 1;
    std::string shared;
    for (size_t d = 0; d < mValues.size(); ++d) {
        std::set<std::string> met, others;
        for (size_t v : variants) met.insert(mChecked[v].properties[d].second);
        combinations *= met.size();
        if (met.size() == mValues[d].size()) continue;
        std::set_difference(mValues[d].begin(), mValues[d].end(), met.begin(), met.end(),
                            std::inserter(others, others.end()));
        const std::string& name = mChecked.front().properties[d].first;
        std::optional<std::string> part;
        if (met.size() == 1) {
            part = name + "=" + shown(*met.begin());
        } else if (std::optional<std::string> named = valuesText(others.size() < met.size() ? others : met)) {
            part = name + (others.size() < met.size() ? " other than " : " one of ") + *named;
        }
        if (!part) return {text, true};
        shared += (shared.empty() ? "" : " and ") + *part;
    }
    if (combinations != variants.size() || shared.empty()) return {text, true};
    return {text + ", those with " + shared, false};
}

}  // namespace fenkconfig
