#pragma once

#include <string>

#include <utils/String8.h>

namespace android {

// The OEM all-in-one overlay path once detected, and the overlay path handed to the load.
extern std::string sOemConfigPath;
extern const char* sOverlayConfigPath;

// Returns the overlay file path, the per-OEM one on all-in-one devices. Its existence is not tested.
const char* resolveOverlayConfigPath();
// Returns the SKU's base file path when that file exists, else the default base path.
String8 resolveBaseConfigPath();

}  // namespace android
