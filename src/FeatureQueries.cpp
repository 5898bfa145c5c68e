// The three questions callers ask: is a feature supported, one attribute of
// it, and the merged listing. Each reads the loaded layers under mMapLock,
// xgm first, then overlay, then base.

#include <FeatureConfigStore.h>

#include "AttributeKeys.h"
#include "StoreLog.h"

namespace android {

namespace {

String8 lowerCase(const std::string& text) {
    String8 folded(text.c_str());
    folded.toLower();
    return folded;
}

}  // namespace

bool FeatureConfigStore::isSupportFeatureInnerFromAttributeMap(const AttributeMap& attrs,
                                                               const String8& feature) {
    return holdsValue(attrs, attributeKey(feature, kSupportAttribute), "1");
}

bool FeatureConfigStore::hasFenkFeature(const std::string& name) {
    String8 feature = lowerCase(name);
    return isSupported(name, feature, attributeKey(feature, kSupportAttribute));
}

bool FeatureConfigStore::isSupported(const std::string& name, const String8& feature,
                                     const String8& supportKey) {
    // The keys are made by the caller, outside the lock: they need no shared state.
    Mutex::Autolock lock(mMapLock);
    ALOGD("FenkConfigStore::hasFenkFeature %s", name.c_str());
    Layer which;
    const AttributeMap* attrs = decidingAttributes(feature, &which);
    return attrs != nullptr && holdsValue(*attrs, supportKey, "1");
}

std::string FeatureConfigStore::getFenkFeatureAttribute(const std::string& feature,
                                                        const std::string& attribute,
                                                        const std::string& defaultValue) {
    ALOGD("FenkConfigStore::getFenkFeatureAttribute %s,%s", feature.c_str(), attribute.c_str());
    String8 f = lowerCase(feature);
    String8 supportKey = attributeKey(f, kSupportAttribute);
    if (!isSupported(feature, f, supportKey)) return std::string(defaultValue.c_str());

    // Folding the composed key folds the attribute name; f is already lower case.
    String8 key = attributeKey(f, attribute.c_str());
    key.toLower();
    Mutex::Autolock lock(mMapLock);
    Layer which;
    const String8* value = supportedAttribute(f, supportKey, key, &which);
    return std::string(value != nullptr ? value->c_str() : defaultValue.c_str());
}

FeatureConfigStore::Decision FeatureConfigStore::decideSupport(const std::string& feature) {
    String8 f = lowerCase(feature);
    String8 supportKey = attributeKey(f, kSupportAttribute);
    Mutex::Autolock lock(mMapLock);
    Decision decision{false, Layer::kBase, false};
    const AttributeMap* attrs = decidingAttributes(f, &decision.layer);
    decision.held = attrs != nullptr;
    decision.supported = attrs != nullptr && holdsValue(*attrs, supportKey, "1");
    return decision;
}

bool FeatureConfigStore::decideAttribute(const std::string& feature, const std::string& attribute,
                                         Layer* from) {
    String8 f = lowerCase(feature);
    String8 supportKey = attributeKey(f, kSupportAttribute);
    String8 key = attributeKey(f, attribute.c_str());
    key.toLower();
    Mutex::Autolock lock(mMapLock);
    Layer which;
    const AttributeMap* attrs = decidingAttributes(f, &which);
    if (attrs == nullptr || !holdsValue(*attrs, supportKey, "1")) return false;
    return supportedAttribute(f, supportKey, key, from) != nullptr;
}

const AttributeMap* FeatureConfigStore::decidingAttributes(const String8& feature,
                                                           Layer* which) const {
    LoadedLayer layers[3];
    size_t count = loadedLayers(layers);
    for (size_t i = 0; i < count; ++i) {
        ssize_t index = layers[i].map->indexOfKey(feature);
        if (index >= 0) {
            *which = layers[i].which;
            return &layers[i].map->valueAt(static_cast<size_t>(index));
        }
    }
    return nullptr;
}

const String8* FeatureConfigStore::supportedAttribute(const String8& feature,
                                                      const String8& supportKey,
                                                      const String8& key, Layer* which) const {
    LoadedLayer layers[3];
    size_t count = loadedLayers(layers);
    for (size_t i = 0; i < count; ++i) {
        ssize_t index = layers[i].map->indexOfKey(feature);
        if (index < 0) continue;
        const AttributeMap& attrs = layers[i].map->valueAt(static_cast<size_t>(index));
        if (!holdsValue(attrs, supportKey, "1")) continue;
        ssize_t at = attrs.indexOfKey(key);
        if (at >= 0) {
            *which = layers[i].which;
            return &attrs.valueAt(static_cast<size_t>(at));
        }
    }
    return nullptr;
}

std::string FeatureConfigStore::getAllFenkFeature() {
    Mutex::Autolock lock(mMapLock);
    AttributeMap featureContent{String8()};
    if (mXgmConfigExists && mXgmConfigParsed) getFeatureInfoFromMap(mXgmConfigMap, featureContent);
    if (mOverlayConfigExists && mOverlayConfigParsed) {
        getFeatureInfoFromMap(mOverlayConfigMap, featureContent);
    }
    if (!(mConfigExists && mConfigParsed)) return "not exist mConfigMap";
    getFeatureInfoFromMap(mConfigMap, featureContent);
    if (featureContent.isEmpty()) return "null featureContent";

    size_t length = 0;
    for (size_t i = 0; i < featureContent.size(); ++i) {
        length += featureContent.keyAt(i).length() + featureContent.valueAt(i).length() + 2;
    }
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < featureContent.size(); ++i) {
        if (i != 0) text += '&';
        text += featureContent.keyAt(i).c_str();
        text += '$';
        text += featureContent.valueAt(i).c_str();
    }
    return text;
}

bool FeatureConfigStore::getFeatureInfoFromMap(const LayerMap& layer, AttributeMap& out) {
    for (size_t i = 0; i < layer.size(); ++i) {
        const String8& name = layer.keyAt(i);
        if (mDisabledFeatures.indexOfKey(name) >= 0) {
            ALOGD("getFeatureInfoFromMap skip disabled feature=%s", name.c_str());
            continue;
        }
        dealFeatureInfoFromMap(layer.valueAt(i), name, out);
    }
    return true;
}

bool FeatureConfigStore::dealFeatureInfoFromMap(const AttributeMap& attrs, const String8& name,
                                                AttributeMap& out) {
    String8 supportKey = attributeKey(name, kSupportAttribute);
    if (holdsValue(attrs, supportKey, "0")) {
        // Only a feature that no higher layer has listed is recorded disabled: the record
        // outlives this listing and must not hide what a higher layer supports.
        if (out.indexOfKey(name) < 0) {
            mDisabledFeatures.add(name, true);
            ALOGD("dealFeatureInfoFromMap add disabled feature=%s", name.c_str());
        }
        return true;
    }
    for (size_t i = 0; i < attrs.size(); ++i) {
        const String8& key = attrs.keyAt(i);
        if (key != supportKey) {
            if (out.indexOfKey(key) < 0) out.add(key, attrs.valueAt(i));
        } else if (attrs.valueAt(i) == "1" && out.indexOfKey(name) < 0) {
            out.add(name, String8(kSupportAttribute));
        }
    }
    return true;
}

}  // namespace android
