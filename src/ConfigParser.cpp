// One INI file into one layer: a feature per section, an attribute per key,
// the default support attribute, and zygote features published as properties.

#include "ConfigParser.h"

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <cutils/properties.h>

#include "AttributeKeys.h"
#include "FoldedKey.h"
#include "StoreLog.h"

namespace android {

namespace {

constexpr const char* kInvalidValue = "fenk-invalid-value";

void publish(const String8& name, const char* value) {
    String8 property(kPublishedPropertyPrefix);
    property.append(name);
    if (property_set(property.c_str(), value) != 0) {
        ALOGD("set prop %s=%s failed", property.c_str(), value);
    } else {
        ALOGD("set prop %s=%s successed", property.c_str(), value);
    }
}

void publishFlag(const String8& name) {
    String8 property(kPublishedPropertyPrefix);
    property.append(name);
    if (property_set(property.c_str(), "1") != 0) {
        ALOGD("set prop %s=1 failed", property.c_str());
    } else {
        ALOGD("set prop %s=1 successed", property.c_str());
    }
}

// The predicates use no state of the store, so the parser asks them without one.
bool hasValidSupport(const AttributeMap& attrs, const String8& feature) {
    FoldedKey key(feature.c_str(), feature.length(), kSupportAttribute);
    return holdsValue(attrs, key.c_str(), "0") || holdsValue(attrs, key.c_str(), "1");
}

bool isZygoteFeature(const AttributeMap& attrs, const String8& feature) {
    return holdsValue(attrs, FoldedKey(feature.c_str(), feature.length(), kZygoteAttribute).c_str(), "1");
}

struct Section {
    String8 name;
    AttributeMap attrs;
};

// Returns true when path holds sections to read, with dict, parsed, exists and sectionNum
// written; false, after the failure lines for a missing or rejected file, otherwise.
bool openLayer(const char* path, dictionary*& dict, bool& parsed, bool& exists,
               int32_t& sectionNum) {
    if (access(path, F_OK) != 0) {
        exists = false;
        ALOGE("parseConfig %s failed becuase the config file not exist", path);
    } else {
        exists = true;
        dict = iniparser_load(path);
    }
    if (!exists || dict == nullptr) {
        ALOGE("FenkConfigStore parseConfig %s failed", path);
        parsed = false;
        sectionNum = 0;
        return false;
    }
    parsed = true;
    sectionNum = iniparser_getnsec(dict);
    return sectionNum >= 1;
}

// Returns the section's full attribute keys in the reader's order; the dictionary owns them.
std::vector<const char*> sectionKeys(dictionary* dict, const char* section, int keyNum) {
    size_t count = keyNum > 0 ? static_cast<size_t>(keyNum) : 0;
    // One slot more than needed: the reader wants a real array even for no keys.
    std::vector<const char*> keys(count + 1, nullptr);
    iniparser_getseckeys(dict, section, keys.data());
    keys.pop_back();
    return keys;
}

// Returns the attributes named by keys with the values the reader gives them.
AttributeMap readAttributes(dictionary* dict, const std::vector<const char*>& keys,
                            StringPool& pool) {
    AttributeMap attrs{String8()};
    attrs.setCapacity(keys.size() + 1);
    for (const char* key : keys) {
        if (key == nullptr) continue;
        // A key that holds no value (a "[a:b]" line seen from section a) reads as "":
        // the platform's String8 cannot be made from the null the reader gives for it.
        const char* read = iniparser_getstring(dict, key, kInvalidValue);
        String8 value = pool.get(read != nullptr ? read : "");
        ALOGD("fenk feature section key=%s,value=%s", key, value.c_str());
        attrs.add(pool.get(key), value);
    }
    return attrs;
}

// Publishes the feature's flag and then each of its keys, in the reader's order.
void publishZygoteFeature(const char* section, const String8& name,
                          const std::vector<const char*>& keys, const AttributeMap& attrs) {
    ALOGD("feature %s is zygote support!!!", section);
    publishFlag(name);
    for (const char* key : keys) {
        if (key == nullptr) continue;
        String8 attribute(key);
        publish(attribute, attrs.valueFor(attribute).c_str());
    }
}

// Returns section i as a feature, published when it is a zygote feature, with the support
// attribute "1" when the file gave it no valid one.
Section parseSection(dictionary* dict, const char* section, int32_t i, int32_t sectionNum,
                     StringPool& pool) {
    int keyNum = iniparser_getsecnkeys(dict, section);
    ALOGD("parse fenk feature section=%s,keyNum=%d,sectionNum=%d,i=%d", section, keyNum,
          sectionNum, i);
    std::vector<const char*> keys = sectionKeys(dict, section, keyNum);
    Section parsed{pool.get(section), readAttributes(dict, keys, pool)};

    bool zygote = isZygoteFeature(parsed.attrs, parsed.name);
    if (zygote) publishZygoteFeature(section, parsed.name, keys, parsed.attrs);
    if (!hasValidSupport(parsed.attrs, parsed.name)) {
        ALOGD("add default attribute key=%s:%s,value=%s", section, kSupportAttribute, "1");
        String8 supportKey =
                pool.get(FoldedKey(parsed.name.c_str(), parsed.name.length(), kSupportAttribute).c_str());
        parsed.attrs.add(supportKey, pool.get("1"));
        if (zygote) publishFlag(supportKey);
    }
    return parsed;
}

// Adds the sections to map in key order: an entry of a LayerMap moves by copy and
// destruction, so adding them in file order would shift the map again and again. The reader
// names each section once, so the map ends up the same.
void addInKeyOrder(const std::vector<Section>& sections, LayerMap& map) {
    std::vector<size_t> order(sections.size());
    for (size_t s = 0; s < order.size(); ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(), [&sections](size_t a, size_t b) {
        return strcmp(sections[a].name.c_str(), sections[b].name.c_str()) < 0;
    });
    map.setCapacity(map.size() + sections.size());
    for (size_t s : order) map.add(sections[s].name, sections[s].attrs);
}

}  // namespace

bool parseLayer(const char* path, dictionary*& dict, LayerMap& map, bool& parsed, bool& exists,
                int32_t& sectionNum, StringPool& pool) {
    ALOGD("FeatureConfigStore::parseConfig");
    if (!openLayer(path, dict, parsed, exists, sectionNum)) return false;

    std::vector<Section> sections;
    sections.reserve(static_cast<size_t>(sectionNum));
    for (int32_t i = 0; i < sectionNum; ++i) {
        const char* section = iniparser_getsecname(dict, i);
        if (section == nullptr) continue;  // the reader names every section it counts
        sections.push_back(parseSection(dict, section, i, sectionNum, pool));
    }
    addInKeyOrder(sections, map);
    return true;
}

bool FeatureConfigStore::isHaveImplicitSupportFeature(const AttributeMap& attrs,
                                                      const String8& feature) {
    return hasValidSupport(attrs, feature);
}

bool FeatureConfigStore::isHaveImplicitSupportZygoteFeature(const AttributeMap& attrs,
                                                            const String8& feature) {
    return isZygoteFeature(attrs, feature);
}

bool FeatureConfigStore::parseConfig(const char* path, dictionary*& dict, LayerMap& map,
                                     bool& parsed, bool& exists, int32_t& sectionNum) {
    // Equal texts are shared within this file only: a load hands its own pool to parseLayer.
    StringPool pool;
    return parseLayer(path, dict, map, parsed, exists, sectionNum, pool);
}

}  // namespace android
