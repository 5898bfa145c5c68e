// The store's lifetime: the shared instance, construction and the load
// sequence, and the destructor.

#include <FeatureConfigStore.h>

#include <atomic>

#include <FeatureConfigNames.h>
#include <cutils/properties.h>
#include <utils/SystemClock.h>

#include "ConfigLocations.h"
#include "ConfigParser.h"
#include "FeatureIndex.h"
#include "KeptListing.h"
#include "StoreLog.h"

namespace android {

std::shared_ptr<FeatureConfigStore> FeatureConfigStore::getInstance() {
    // Published with release only once constructed, so this unlocked read never sees a
    // store whose load is still running.
    std::shared_ptr<FeatureConfigStore> store =
            std::atomic_load_explicit(&s_instance, std::memory_order_acquire);
    if (store) return store;

    Mutex::Autolock lock(mMapLock);
    store = std::atomic_load_explicit(&s_instance, std::memory_order_relaxed);
    if (!store) {
        store = std::make_shared<FeatureConfigStore>();
        std::atomic_store_explicit(&s_instance, store, std::memory_order_release);
    }
    return store;
}

FeatureConfigStore::FeatureConfigStore()
    : mConfigMap(AttributeMap(String8())),
      mOverlayConfigMap(AttributeMap(String8())),
      mXgmConfigMap(AttributeMap(String8())),
      mDisabledFeatures(false) {
    ALOGD("FeatureConfigStore begin");
    const char* overlayConfigPath = resolveOverlayConfigPath();
    String8 configPath = resolveBaseConfigPath();
    // Runs under the mMapLock that getInstance holds; the analysis skips constructors.
    getinfo(configPath.c_str(), overlayConfigPath);
}

FeatureConfigStore::~FeatureConfigStore() {
    ALOGD("FeatureConfigStore deconstruct");
    releaseLayers();
}

void FeatureConfigStore::releaseLayers() {
    for (dictionary** dict : {&mConfigDict, &mOverlayConfigDict, &mXgmConfigDict}) {
        if (*dict != nullptr) iniparser_freedict(*dict);
        *dict = nullptr;
    }
}

bool FeatureConfigStore::getinfo(const char* configPath, const char* overlayConfigPath) {
    ALOGD("FeatureConfigStore construct configPath=%s, overlayConfigPath=%s,", configPath,
          overlayConfigPath);
    // A second load starts from empty layers, so nothing of the first one leaks or lingers.
    mKeptListing.reset();
    mIndex.reset();
    releaseLayers();
    mConfigMap.clear();
    mOverlayConfigMap.clear();
    mXgmConfigMap.clear();
    mDisabledFeatures.clear();

    // The platform's String8 cannot be made from a null pointer; a missing path is empty.
    mConfigPath = String8(configPath != nullptr ? configPath : "");
    mOverlayConfigPath = String8(overlayConfigPath != nullptr ? overlayConfigPath : "");
    mConfigParsed = mOverlayConfigParsed = mXgmConfigParsed = false;
    mConfigExists = mOverlayConfigExists = mXgmConfigExists = false;
    mConfigSectionNum = mOverlayConfigSectionNum = mXgmConfigSectionNum = 0;

    int64_t t0 = elapsedRealtime();
    ALOGD("FeatureConfigStore begin parse.");
    // The three layers share their equal texts; the pool goes when the load is over.
    StringPool pool;
    parseLayer(mConfigPath.c_str(), mConfigDict, mConfigMap, mConfigParsed, mConfigExists,
               mConfigSectionNum, pool);
    parseLayer(mOverlayConfigPath.c_str(), mOverlayConfigDict, mOverlayConfigMap,
               mOverlayConfigParsed, mOverlayConfigExists, mOverlayConfigSectionNum, pool);

    // No xgm file is recorded as the empty path.
    const char* xgmConfigPath = getXgmConfigFileName();
    mXgmConfigPath = String8(xgmConfigPath != nullptr ? xgmConfigPath : "");
    if (xgmConfigPath != nullptr) {
        parseLayer(mXgmConfigPath.c_str(), mXgmConfigDict, mXgmConfigMap, mXgmConfigParsed,
                   mXgmConfigExists, mXgmConfigSectionNum, pool);
    } else {
        __android_log_print(ANDROID_LOG_INFO, kClassLogTag, "FeatureConfigStore no xgm config file");
    }

    LoadedLayer layers[3];
    size_t count = loadedLayers(layers);
    mIndex = std::make_unique<Index>(layers, count);

    ALOGI("Parse fenk_config.ini took %ld ms", static_cast<long>(elapsedRealtime() - t0));
    int error = property_set(kReadyProperty, "true");
    if (error != 0) ALOGE("Failed to set vendor.fenkconfigstore.ready (error %d).", error);
    ALOGI("FeatureConfigStore is ready now.");
    return true;
}

FeatureConfigStore::LayerView FeatureConfigStore::layer(Layer which) const {
    switch (which) {
        case Layer::kXgm:
            return {mXgmConfigPath, mXgmConfigExists, mXgmConfigParsed, mXgmConfigSectionNum,
                    mXgmConfigMap, mXgmConfigDict};
        case Layer::kOverlay:
            return {mOverlayConfigPath, mOverlayConfigExists, mOverlayConfigParsed,
                    mOverlayConfigSectionNum, mOverlayConfigMap, mOverlayConfigDict};
        case Layer::kBase:
            break;
    }
    return {mConfigPath, mConfigExists, mConfigParsed, mConfigSectionNum, mConfigMap, mConfigDict};
}

size_t FeatureConfigStore::loadedLayers(LoadedLayer out[3]) const {
    size_t count = 0;
    if (mXgmConfigExists && mXgmConfigParsed) out[count++] = {Layer::kXgm, &mXgmConfigMap};
    if (mOverlayConfigExists && mOverlayConfigParsed) {
        out[count++] = {Layer::kOverlay, &mOverlayConfigMap};
    }
    if (mConfigExists && mConfigParsed) out[count++] = {Layer::kBase, &mConfigMap};
    return count;
}

}  // namespace android
