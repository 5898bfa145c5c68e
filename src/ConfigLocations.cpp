// Where the three layers come from: the overlay and base paths resolved by the
// constructor, and the xgm file chosen by region.

#include "ConfigLocations.h"

#include <unistd.h>

#include <cstring>

#include <FeatureConfigLocations.h>
#include <FeatureConfigNames.h>
#include <FeatureConfigStore.h>
#include <android-base/properties.h>
#include <cutils/properties.h>

#include "StoreLog.h"

namespace android {

char region[PROPERTY_VALUE_MAX];
char pathRegion[PROPERTY_VALUE_MAX * 2];
char pathFenk[PROPERTY_VALUE_MAX * 2];

namespace {

// Appends suffix to the NUL-terminated text in buffer; returns false, leaving it as it was,
// when the result would not fit.
bool appendIfFits(char* buffer, size_t size, const char* suffix) {
    size_t length = strlen(buffer);
    size_t extra = strlen(suffix);
    if (length + extra >= size) return false;
    memcpy(buffer + length, suffix, extra + 1);
    return true;
}

}  // namespace

std::string skuConfigPath(const std::string& sku) { return kSkuConfigPrefix + sku + kSkuConfigSuffix; }

bool takesSkuConfig(const std::string& path) {
    return path.size() < PROPERTY_VALUE_MAX && access(path.c_str(), F_OK) == 0;
}

bool isOemAllInOne(const std::string& value) { return value == kOemAllInOneValue; }

std::string oemConfigPath(const std::string& oemName) {
    return kOemDirectory + oemName + kOemConfigSuffix;
}

std::string regionConfigPath(const std::string& regionDir, const std::string& region) {
    return regionDir + region + kXgmConfigSuffix;
}

bool takesXgmConfig(const std::string& path) {
    return path.size() < sizeof(pathRegion) && access(path.c_str(), R_OK) == 0;
}

const char* resolveOverlayConfigPath() {
    if (isOemAllInOne(base::GetProperty(kOemAllInOneProperty, ""))) {
        ALOGD("FeatureConfigStore detect oem all in one");
        std::string oemName = base::GetProperty(kOemNameProperty, "");
        ALOGD("FeatureConfigStore detect oem %s", oemName.c_str());
        sOemConfigPath = oemConfigPath(oemName);
        sOverlayConfigPath = sOemConfigPath.c_str();
        ALOGD("FeatureConfigStore detect new oem path %s", sOverlayConfigPath);
    }
    return sOverlayConfigPath;
}

String8 resolveBaseConfigPath() {
    char sku[PROPERTY_VALUE_MAX];
    property_get(kSkuProperty, sku, "");
    std::string candidate = skuConfigPath(sku);
    ALOGD("FeatureConfigStore SKU path is %s", candidate.c_str());
    if (!takesSkuConfig(candidate)) {
        ALOGE("parse %s failed becuase the config file not exist", candidate.c_str());
        return String8(kDefaultBaseConfigPath);
    }
    return String8(candidate.c_str());
}

const char* FeatureConfigStore::getXgmConfigFileName() {
    if (!property_get_bool(kXgmActivateProperty, false)) return nullptr;

    property_get(kRegionProperty, region, "");
    property_get(kRegionDirProperty, pathRegion, "");
    property_get(kFenkDirProperty, pathFenk, "");
    // Both parts hold at most PROPERTY_VALUE_MAX - 1 bytes, so the pair always fits.
    strcat(pathRegion, region);

    const char* result = nullptr;
    // A region candidate too long for its buffer counts as unreadable, and stays unappended.
    if (region[0] != '\0' && appendIfFits(pathRegion, sizeof(pathRegion), kXgmConfigSuffix) &&
        takesXgmConfig(pathRegion)) {
        result = pathRegion;
    }
    if (result == nullptr && pathFenk[0] != '\0' &&
        appendIfFits(pathFenk, sizeof(pathFenk), kXgmConfigSuffix) && takesXgmConfig(pathFenk)) {
        result = pathFenk;
    }
    __android_log_print(ANDROID_LOG_DEBUG, kClassLogTag,
                        "FenkConfigStore getXgmConfigFileName %d, pathRegion=%s, pathFenk=%s", 444,
                        pathRegion, pathFenk);
    return result;
}

}  // namespace android
