#pragma once

// The library's log lines and the listing's fixed answers are kept letter for letter on purpose,
// misspellings included ("becuase"): log readers and callers on devices match them.

#include <log/log.h>

// The platform's log header gives LOG_TAG a default when it is included first (the keyed
// vector header includes it), so the library's tag replaces whatever stands.
#undef LOG_TAG
#define LOG_TAG "_F_FeatureConfigStore"

namespace android {

// The xgm notices go out under the class name rather than the library tag.
constexpr const char* kClassLogTag = "FeatureConfigStore";

}  // namespace android
