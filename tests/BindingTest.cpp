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
#include <hostplatform/HostDevice.h>
#include <hostplatform/LogCapture.h>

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
    android::host::HostDevice device;
    device.boot({{"ro.fenk.oem.all.in.one.support", "yes"},
                 {"ro.boot.oem_name", "host"},
                 {"ro.boot.vendor.fenk.feature_sku", "probe"},
                 {"ro.fenk.xgm.activate", "true"}});

    std::vector<std::string> lines;
    {
        android::host::LogCapture log;
        void* library = dlopen(FENK_STORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        using GetInstance = std::shared_ptr<void> (*)();
        auto getInstance = reinterpret_cast<GetInstance>(
                dlsym(library, "_ZN7android18FeatureConfigStore11getInstanceEv"));
        ASSERT_NE(getInstance, nullptr) << dlerror();
        getInstance();
        lines = log.lines();
    }

    // __android_log_print and android::base::GetProperty:
    EXPECT_TRUE(holds(lines, "D/_F_FeatureConfigStore: FeatureConfigStore detect oem host"));
    // property_get:
    EXPECT_TRUE(holds(lines, "D/_F_FeatureConfigStore: FeatureConfigStore SKU path is "
                             "/vendor/etc/fenk_config_probe.ini"));
    // property_get_bool: the xgm path is reported only when the scheme is on.
    EXPECT_TRUE(holds(lines, "D/FeatureConfigStore: FenkConfigStore getXgmConfigFileName 444, "
                             "pathRegion=, pathFenk="));
    // property_set:
    EXPECT_EQ(device.propertyWriteLines(),
              std::vector<std::string>{"vendor.fenkconfigstore.ready=true -> 0"});
    EXPECT_EQ(android::base::GetProperty("vendor.fenkconfigstore.ready", "unset"), "unset");
}

}  // namespace
