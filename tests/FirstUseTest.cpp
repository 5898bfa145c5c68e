// The shared instance: its first use, later uses and static teardown. Each happens once per
// process, so every case runs in a re-executed child (threadsafe death tests) that reports
// what went wrong on stderr and exits with 0 only when nothing did.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/LogCapture.h>

namespace {

using android::FeatureConfigStore;
using android::host::HostDevice;
using android::host::LogCapture;
using Store = std::shared_ptr<FeatureConfigStore>;

// Collects what went wrong in the child and exits with it.
class Child {
public:
    void check(bool ok, const std::string& what) {
        if (!ok) mWrong += what + "\n";
    }
    [[noreturn]] void exitWithResult() {
        fputs(mWrong.c_str(), stderr);
        exit(mWrong.empty() ? 0 : 1);
    }

private:
    std::string mWrong;
};

size_t countLine(const LogCapture& log, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : log.lines()) n += l == line ? 1 : 0;
    return n;
}

void firstUseWithNoFiles() {
    Child child;
    {
        HostDevice device;
        LogCapture log;
        Store store = FeatureConfigStore::getInstance();
        child.check(store != nullptr, "getInstance gave no store");
        child.check(store == FeatureConfigStore::s_instance, "s_instance is not the store returned");
        auto props = android::host::properties();
        child.check(props.count("vendor.fenkconfigstore.ready") == 1 &&
                            props["vendor.fenkconfigstore.ready"] == "true",
                    "ready property not set to true");
        child.check(countLine(log, "D/_F_FeatureConfigStore: FeatureConfigStore begin") == 1,
                    "not one load");
        child.check(!store->layer(FeatureConfigStore::Layer::kBase).loaded() &&
                            !store->layer(FeatureConfigStore::Layer::kOverlay).loaded() &&
                            !store->layer(FeatureConfigStore::Layer::kXgm).loaded(),
                    "a layer is loaded");
        for (const char* name : {"camera", "Camera_HDR", ""}) {
            child.check(!store->hasFenkFeature(name), std::string("supports '") + name + "'");
        }
        child.check(store->getAllFenkFeature() == "not exist mConfigMap",
                    "listing: " + store->getAllFenkFeature());
    }
    child.exitWithResult();
}

TEST(FirstUseDeathTest, WithNoFilesCreatesAReadyEmptyStore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(firstUseWithNoFiles(), ::testing::ExitedWithCode(0), "");
}

void laterCalls() {
    Child child;
    {
        HostDevice device;
        LogCapture log;
        Store first = FeatureConfigStore::getInstance();
        // What the device offers now must not reach the store: it was loaded once.
        device.write("/vendor/etc/fenk_config.ini", "[camera]\n");
        log.clear();
        size_t reads = android::host::propertyReads().size();
        size_t writes = android::host::propertyWrites().size();
        long shares = first.use_count();

        Store later = FeatureConfigStore::getInstance();
        child.check(later == first, "a later call gave another store");
        child.check(log.lines().empty(), "a later call logged");
        child.check(android::host::propertyReads().size() == reads, "a later call read properties");
        child.check(android::host::propertyWrites().size() == writes, "a later call wrote properties");
        child.check(first.use_count() == shares + 1, "the later reference is not shared");
        child.check(!later->hasFenkFeature("camera"), "the store was loaded again");
    }
    child.exitWithResult();
}

TEST(FirstUseDeathTest, LaterCallsNeitherLoadNorLog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(laterCalls(), ::testing::ExitedWithCode(0), "");
}

// The load logs to the capture sink; only lines after it go to stderr, filtered as set here.
void logDebugLinesOfTheStoreToStderr() {
    setenv("ANDROID_LOG_TAGS", "_F_FeatureConfigStore:d *:s", 1);
}

void exitWithNoClientReference() {
    logDebugLinesOfTheStoreToStderr();
    {
        HostDevice device;
        LogCapture log;
        FeatureConfigStore::getInstance();
    }
    fputs("leaving main\n", stderr);
    exit(0);
}

TEST(TeardownDeathTest, StoreIsDestroyedAtExitWhenNoClientHoldsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing else may follow the destructor's line: no second destruction, no sanitizer report.
    EXPECT_EXIT(exitWithNoClientReference(), ::testing::ExitedWithCode(0),
                "leaving main\nD/_F_FeatureConfigStore: FeatureConfigStore deconstruct\n$");
}

// A client reference that outlives every static destructor: ELF destructors of the executable
// run after the exit handlers that tear down the library's statics.
Store* gLateReference = nullptr;

__attribute__((destructor)) void dropTheLateReference() {
    if (gLateReference == nullptr) return;
    fputs("dropping the last reference\n", stderr);
    delete gLateReference;
}

void exitWhileAReferenceOutlivesTeardown() {
    logDebugLinesOfTheStoreToStderr();
    {
        HostDevice device;
        LogCapture log;
        gLateReference = new Store(FeatureConfigStore::getInstance());
    }
    fputs("leaving main\n", stderr);
    exit(0);
}

TEST(TeardownDeathTest, StoreOutlivesItsInstanceUntilTheLastReferenceGoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileAReferenceOutlivesTeardown(), ::testing::ExitedWithCode(0),
                "leaving main\ndropping the last reference\n"
                "D/_F_FeatureConfigStore: FeatureConfigStore deconstruct\n$");
}

}  // namespace
