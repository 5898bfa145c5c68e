// One INI file into one layer: a feature per section, an attribute per key,
// the default support attribute, and zygote features published as properties.

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <FeatureConfigStore.h>
#include <cutils/properties.h>

#include "AttributeKeys.h"
#include "StoreLog.h"
#include "StringPool.h"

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

}  // namespace

bool FeatureConfigStore::isHaveImplicitSupportFeature(const AttributeMap& attrs,
                                                      const String8& feature) {
    String8 key = attributeKey(feature, kSupportAttribute);
    return holdsValue(attrs, key.c_str(), "0") || holdsValue(attrs, key.c_str(), "1");
}

bool FeatureConfigStore::isHaveImplicitSupportZygoteFeature(const AttributeMap& attrs,
                                                            const String8& feature) {
    return holdsValue(attrs, attributeKey(feature, kZygoteAttribute).c_str(), "1");
}

bool FeatureConfigStore::parseConfig(const char* path, dictionary*& dict, LayerMap& map,
                                     bool& parsed, bool& exists, int32_t& sectionNum) {
    ALOGD("FeatureConfigStore::parseConfig");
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
    if (sectionNum < 1) return false;

    // Within a load, equal names and values share their buffers (see StringPool.h).
    auto text = [this](const char* s) { return mStringPool ? mStringPool->get(s) : String8(s); };
    // The sections join the map in key order once all are read: an entry of a LayerMap moves
    // by copy and destruction, so adding them in file order would shift the map again and
    // again. The reader names each section once, so the map ends up the same.
    std::vector<std::pair<String8, AttributeMap>> sections;
    sections.reserve(static_cast<size_t>(sectionNum));

    for (int32_t i = 0; i < sectionNum; ++i) {
        const char* section = iniparser_getsecname(dict, i);
        if (section == nullptr) continue;  // the reader names every section it counts
        String8 name = text(section);
        int keyNum = iniparser_getsecnkeys(dict, section);
        ALOGD("parse fenk feature section=%s,keyNum=%d,sectionNum=%d,i=%d", section, keyNum,
              sectionNum, i);

        AttributeMap attrs{String8()};
        size_t count = keyNum > 0 ? static_cast<size_t>(keyNum) : 0;
        // One slot more than needed: the reader wants a real array even for no keys.
        std::vector<const char*> keys(count + 1, nullptr);
        iniparser_getseckeys(dict, section, keys.data());
        attrs.setCapacity(count + 1);
        for (size_t k = 0; k < count; ++k) {
            if (keys[k] == nullptr) continue;
            // A key that holds no value (a "[a:b]" line seen from section a) reads as "":
            // the platform's String8 cannot be made from the null the reader gives for it.
            const char* read = iniparser_getstring(dict, keys[k], kInvalidValue);
            String8 value = text(read != nullptr ? read : "");
            ALOGD("fenk feature section key=%s,value=%s", keys[k], value.c_str());
            attrs.add(text(keys[k]), value);
        }

        bool zygote = isHaveImplicitSupportZygoteFeature(attrs, name);
        if (zygote) {
            ALOGD("feature %s is zygote support!!!", section);
            publishFlag(name);
            for (size_t k = 0; k < count; ++k) {
                if (keys[k] == nullptr) continue;
                String8 key(keys[k]);
                publish(key, attrs.valueFor(key).c_str());
            }
        }

        if (!isHaveImplicitSupportFeature(attrs, name)) {
            ALOGD("add default attribute key=%s:%s,value=%s", section, kSupportAttribute, "1");
            String8 supportKey = text(attributeKey(name, kSupportAttribute).c_str());
            attrs.add(supportKey, text("1"));
            if (zygote) publishFlag(supportKey);
        }
        sections.emplace_back(name, attrs);
    }

    std::vector<size_t> order(sections.size());
    for (size_t s = 0; s < order.size(); ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(), [&sections](size_t a, size_t b) {
        return strcmp(sections[a].first.c_str(), sections[b].first.c_str()) < 0;
    });
    map.setCapacity(map.size() + sections.size());
    for (size_t s : order) map.add(sections[s].first, sections[s].second);
    return true;
}

}  // namespace android
