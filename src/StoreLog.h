#pragma once

#define LOG_TAG "_F_FeatureConfigStore"
#include <log/log.h>

namespace android {

// The xgm notices go out under the class name rather than the library tag.
constexpr const char* kClassLogTag = "FeatureConfigStore";

}  // namespace android
