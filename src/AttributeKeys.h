#pragma once

#include <string.h>

#include <FeatureConfigNames.h>
#include <FeatureConfigStore.h>

namespace android {

// Returns the full attribute key: feature, ':' and attribute.
inline String8 attributeKey(const String8& feature, const char* attribute) {
    // Composed on the stack and copied once: appending to a copy of feature would grow it
    // again, and every load makes one or more of these per feature.
    size_t featureLength = feature.length();
    size_t attributeLength = strlen(attribute);
    char text[128];
    if (featureLength + 1 + attributeLength > sizeof(text)) {
        String8 key(feature);
        key.append(&kAttributeSeparator, 1);
        key.append(attribute);
        return key;
    }
    memcpy(text, feature.c_str(), featureLength);
    text[featureLength] = kAttributeSeparator;
    memcpy(text + featureLength + 1, attribute, attributeLength);
    return String8(text, featureLength + 1 + attributeLength);
}

// Returns the position of key in map, or -1 when it is absent. The same binary search in
// strcmp order as indexOfKey, without the temporary entry and virtual compare that it makes.
template <typename V>
ssize_t findKey(const KeyedVector<String8, V>& map, const char* key) {
    size_t low = 0;
    size_t high = map.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        int order = strcmp(map.keyAt(middle).c_str(), key);
        if (order == 0) return static_cast<ssize_t>(middle);
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return -1;
}

// Returns true when attrs holds key with exactly value.
inline bool holdsValue(const AttributeMap& attrs, const char* key, const char* value) {
    ssize_t index = findKey(attrs, key);
    return index >= 0 && strcmp(attrs.valueAt(static_cast<size_t>(index)).c_str(), value) == 0;
}

}  // namespace android
