#pragma once

#include <cstdint>

namespace android {

// Returns milliseconds since boot, time spent in suspend included.
int64_t elapsedRealtime();

}  // namespace android
