#pragma once

#include <cstring>

#include <FeatureConfigStore.h>

namespace android {

constexpr const char* kSupportAttribute = "fenk-support";
constexpr const char* kZygoteAttribute = "is_support_zygote";

// Returns the full attribute key: feature, ':' and attribute.
inline String8 attributeKey(const String8& feature, const char* attribute) {
    String8 key(feature);
    key.append(":");
    key.append(attribute);
    return key;
}

// Returns true when attrs holds key with exactly value.
inline bool holdsValue(const AttributeMap& attrs, const String8& key, const char* value) {
    ssize_t index = attrs.indexOfKey(key);
    return index >= 0 && strcmp(attrs.valueAt(static_cast<size_t>(index)).c_str(), value) == 0;
}

}  // namespace android
