// The store's calls of the property service and the log reach the host services, not the
// definitions that the platform's own host libraries bring. This binary loads liblog and
// libbase ahead of the host services and opens the store with dlopen, so a store that were
// bound by load order would read libbase's property map and log past the capture.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include <android-base/properties.h>
#include <hostplatform/HostPlatform.h>

namespace {

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

TEST(Binding, ADlopenedStoreReadsWritesAndLogsThroughTheHostServices) {
    // Each name has one value in libbase's own map and another in the host service.
    android::base::SetProperty("ro.fenk.oem.all.in.one.support", "no");
    android::base::SetProperty("ro.boot.oem_name", "libbase");
    android::host::clearProperties();
    ASSERT_EQ(android::host::setProperty("ro.fenk.oem.all.in.one.support", "yes"), 0);
    ASSERT_EQ(android::host::setProperty("ro.boot.oem_name", "host"), 0);
    ASSERT_EQ(android::host::setProperty("ro.boot.vendor.fenk.feature_sku", "probe"), 0);
    ASSERT_EQ(android::host::setProperty("ro.fenk.xgm.activate", "true"), 0);

    std::vector<std::string> lines;
    android::host::setLogSink([&](int, const char* tag, const char* message) {
        lines.push_back(std::string(tag) + ": " + message);
    });

    void* library = dlopen(FENK_STORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using GetInstance = std::shared_ptr<void> (*)();
    auto getInstance = reinterpret_cast<GetInstance>(
            dlsym(library, "_ZN7android18FeatureConfigStore11getInstanceEv"));
    ASSERT_NE(getInstance, nullptr) << dlerror();
    getInstance();
    android::host::setLogSink({});

    // __android_log_print and android::base::GetProperty:
    EXPECT_TRUE(holds(lines, "_F_FeatureConfigStore: FeatureConfigStore detect oem host"));
    // property_get:
    EXPECT_TRUE(holds(lines, "_F_FeatureConfigStore: FeatureConfigStore SKU path is "
                             "/vendor/etc/fenk_config_probe.ini"));
    // property_get_bool: the xgm path is reported only when the scheme is on.
    EXPECT_TRUE(holds(lines, "FeatureConfigStore: FenkConfigStore getXgmConfigFileName 444, "
                             "pathRegion=, pathFenk="));
    // property_set:
    std::vector<android::host::PropertyWrite> writes = android::host::propertyWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].name, "vendor.fenkconfigstore.ready");
    EXPECT_EQ(writes[0].result, 0);
    EXPECT_EQ(android::base::GetProperty("vendor.fenkconfigstore.ready", "unset"), "unset");
}

}  // namespace
