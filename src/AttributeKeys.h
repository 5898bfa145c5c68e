#pragma once

#include <cstring>

#include <FeatureConfigNames.h>
#include <FeatureConfigStore.h>

namespace android {

// Returns the full attribute key: feature, ':' and attribute.
inline String8 attributeKey(const String8& feature, const char* attribute) {
    // Composed on the stack and copied once: appending to a copy of feature would grow it
    // again, and every query makes at least one of these.
    size_t featureLength = feature.length();
    size_t attributeLength = strlen(attribute);
    char text[128];
    if (featureLength + 1 + attributeLength > sizeof(text)) {
        String8 key(feature);
        key.append(":");
        key.append(attribute);
        return key;
    }
    memcpy(text, feature.c_str(), featureLength);
    text[featureLength] = ':';
    memcpy(text + featureLength + 1, attribute, attributeLength);
    return String8(text, featureLength + 1 + attributeLength);
}

// Returns true when attrs holds key with exactly value.
inline bool holdsValue(const AttributeMap& attrs, const String8& key, const char* value) {
    ssize_t index = attrs.indexOfKey(key);
    return index >= 0 && strcmp(attrs.valueAt(static_cast<size_t>(index)).c_str(), value) == 0;
}

}  // namespace android
