#pragma once

// The process-wide feature configuration store: up to three INI layers (base from
// the vendor partition, overlay from the OEM partition, xgm for the device's
// region), loaded once on first use and queried with xgm over overlay over base.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <cutils/properties.h>
#include <iniparser.h>
#include <utils/KeyedVector.h>
#include <utils/Mutex.h>
#include <utils/String8.h>
// Debian's copy gives the attributes to every compiler, and gcc warns on each; utils/Mutex.h
// defines the same macros, empty outside clang.
#if defined(__clang__)
#include <android-base/thread_annotations.h>
#endif

namespace android {

class FoldedKey;

typedef DefaultKeyedVector<String8, String8> AttributeMap;
typedef DefaultKeyedVector<String8, AttributeMap> LayerMap;

// Written by every getXgmConfigFileName call made while the xgm scheme is on; unlocked.
extern char region[PROPERTY_VALUE_MAX];
extern char pathRegion[PROPERTY_VALUE_MAX * 2];
extern char pathFenk[PROPERTY_VALUE_MAX * 2];

class FeatureConfigStore {
public:
    // The inherited interface, from getInstance to dealFeatureInfoFromMap and the two static
    // members, with the exported buffers above: its names, signatures and answers are what
    // existing callers link against, and stay as they are.

    // Returns the process-wide store, loading it on the first call; never empty.
    static std::shared_ptr<FeatureConfigStore> getInstance() EXCLUDES(mMapLock);

    // Builds an independent store and loads it. Takes no lock: it must not run while
    // another store is being built.
    FeatureConfigStore();
    ~FeatureConfigStore();

    // Loads the base and overlay files and the xgm file, then sets
    // "vendor.fenkconfigstore.ready". Returns true. A second call frees what the first loaded;
    // the caller holds mMapLock, so that it never overlaps queries.
    bool getinfo(const char* configPath, const char* overlayConfigPath) REQUIRES(mMapLock);

    // Adds the sections of path to map and owns nothing: dict receives the reader's handle.
    // Returns true when at least one section was read.
    bool parseConfig(const char* path, dictionary*& dict, LayerMap& map,
                     bool& parsed, bool& exists, int32_t& sectionNum);
    // Returns true when attrs holds feature:fenk-support with exactly "0" or "1".
    bool isHaveImplicitSupportFeature(const AttributeMap& attrs, const String8& feature);
    // Returns true when attrs holds feature:is_support_zygote with exactly "1".
    bool isHaveImplicitSupportZygoteFeature(const AttributeMap& attrs, const String8& feature);
    // Returns the readable xgm file (into pathRegion or pathFenk), or nullptr when the scheme
    // is off or no candidate is readable.
    const char* getXgmConfigFileName();

    // Returns true when the highest loaded layer that holds name marks it "1"; false when none holds it.
    bool hasFenkFeature(const std::string& name) EXCLUDES(mMapLock);
    // Returns true when attrs holds feature:fenk-support with exactly "1".
    bool isSupportFeatureInnerFromAttributeMap(const AttributeMap& attrs, const String8& feature);
    // Returns the attribute from the highest loaded layer that supports the feature and has it;
    // defaultValue when the feature is not supported or no such layer has it.
    std::string getFenkFeatureAttribute(const std::string& feature, const std::string& attribute,
                                        const std::string& defaultValue) EXCLUDES(mMapLock);
    // Returns every supported feature and attribute as key$value joined by '&' in key order;
    // "not exist mConfigMap" when the base layer is not loaded, "null featureContent" when empty.
    std::string getAllFenkFeature() EXCLUDES(mMapLock);
    // Adds the layer's features that are not disabled to out; the caller holds mMapLock. Returns true.
    bool getFeatureInfoFromMap(const LayerMap& layer, AttributeMap& out) REQUIRES(mMapLock);
    // Adds the feature's entries to out, or records it disabled when no higher layer listed it;
    // the caller holds mMapLock. Returns true.
    bool dealFeatureInfoFromMap(const AttributeMap& attrs, const String8& name, AttributeMap& out)
            REQUIRES(mMapLock);

    // For tools (fenkconfig and the tests), not part of the inherited interface.
    enum class Layer { kXgm, kOverlay, kBase };
    // A read-only view of one layer, for tools. Layers change only in a load, which never
    // overlaps a reader, so it takes no lock.
    struct LayerView {
        const String8& path;  // empty when the layer had no file to load
        bool exists;
        bool parsed;
        int32_t sectionNum;
        const LayerMap& map;
        const dictionary* dict;  // the reader's handle: the file's own values; null when none was read
        bool loaded() const { return exists && parsed; }
    };
    // Returns the state of one layer.
    LayerView layer(Layer which) const NO_THREAD_SAFETY_ANALYSIS;

    // How the queries decide one feature, for tools: the same data the queries read, under
    // mMapLock, without their log lines.
    struct Decision {
        bool held;       // false when no loaded layer holds the feature
        Layer layer;     // the layer that decides hasFenkFeature, when held
        bool supported;  // what hasFenkFeature answers
    };
    // Returns how hasFenkFeature(feature) is decided.
    Decision decideSupport(const std::string& feature) EXCLUDES(mMapLock);
    // Returns true with *from set to the layer whose value getFenkFeatureAttribute gives;
    // false when it gives the caller's default.
    bool decideAttribute(const std::string& feature, const std::string& attribute, Layer* from)
            EXCLUDES(mMapLock);

    // One entry of the merged listing, for tools.
    struct ListedEntry {
        std::string key;
        std::string value;
        std::string feature;  // the feature it belongs to
        Layer layer;          // the layer it is taken from
    };
    // Returns the entries that getAllFenkFeature would list now, in key order, each with its
    // feature and layer; none when the listing gives a fixed answer. Unlike the listing it logs
    // nothing and leaves the disabled records as they are.
    std::vector<ListedEntry> listedEntries() EXCLUDES(mMapLock);

    static std::shared_ptr<FeatureConfigStore> s_instance;
    // Never destroyed: a client thread may still query while the process exits.
    static Mutex& mMapLock;

private:
    struct Index;
    struct KeptListing;

    struct IndexedFeature;

    // hasFenkFeature with its key already made; takes mMapLock. Returns the indexed feature
    // when it is supported, nullptr otherwise.
    const IndexedFeature* isSupported(const std::string& name, const FoldedKey& feature)
            EXCLUDES(mMapLock);
    // Returns the value of key in the first layer that supports the feature, with *from set
    // to that layer; nullptr when none holds it. The caller holds mMapLock.
    static const String8* supportedAttribute(const IndexedFeature& feature, const FoldedKey& key,
                                             Layer* from) REQUIRES(mMapLock);
    struct LoadedLayer {
        Layer which;
        const LayerMap* map;
    };
    // Returns the number of loaded layers written to out, highest precedence first. The caller
    // holds mMapLock.
    size_t loadedLayers(LoadedLayer out[3]) const REQUIRES(mMapLock);
    // Frees the three dictionaries. The caller holds mMapLock.
    void releaseLayers() REQUIRES(mMapLock);

    String8 mConfigPath GUARDED_BY(mMapLock);
    String8 mOverlayConfigPath GUARDED_BY(mMapLock);
    String8 mXgmConfigPath GUARDED_BY(mMapLock);
    dictionary* mConfigDict GUARDED_BY(mMapLock) = nullptr;
    dictionary* mOverlayConfigDict GUARDED_BY(mMapLock) = nullptr;
    dictionary* mXgmConfigDict GUARDED_BY(mMapLock) = nullptr;
    bool mConfigParsed GUARDED_BY(mMapLock) = false;
    bool mOverlayConfigParsed GUARDED_BY(mMapLock) = false;
    bool mXgmConfigParsed GUARDED_BY(mMapLock) = false;
    bool mConfigExists GUARDED_BY(mMapLock) = false;
    bool mOverlayConfigExists GUARDED_BY(mMapLock) = false;
    bool mXgmConfigExists GUARDED_BY(mMapLock) = false;
    int32_t mConfigSectionNum GUARDED_BY(mMapLock) = 0;
    int32_t mOverlayConfigSectionNum GUARDED_BY(mMapLock) = 0;
    int32_t mXgmConfigSectionNum GUARDED_BY(mMapLock) = 0;
    LayerMap mConfigMap GUARDED_BY(mMapLock);
    LayerMap mOverlayConfigMap GUARDED_BY(mMapLock);
    LayerMap mXgmConfigMap GUARDED_BY(mMapLock);
    DefaultKeyedVector<String8, bool> mDisabledFeatures GUARDED_BY(mMapLock);
    std::unique_ptr<Index> mIndex GUARDED_BY(mMapLock);  // made by each load from its layers
    // The last listing, while it cannot change.
    std::unique_ptr<KeptListing> mKeptListing GUARDED_BY(mMapLock);
};

}  // namespace android
