// The shared instance: its first use, later uses and static teardown. Each happens once per
// process, so every case runs in a re-executed child (threadsafe death tests) that reports
// what went wrong on stderr and exits with 0 only when nothing did.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostPlatform.h>

#include "TestDevice.h"

namespace {

using android::FeatureConfigStore;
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

size_t countMessage(const fenktest::TestDevice& device, const std::string& message) {
    size_t n = 0;
    for (const std::string& m : device.messages()) n += m == message ? 1 : 0;
    return n;
}

void firstUseWithNoFiles() {
    Child child;
    {
        fenktest::TestDevice device;
        Store store = FeatureConfigStore::getInstance();
        child.check(store != nullptr, "getInstance gave no store");
        child.check(store == FeatureConfigStore::s_instance, "s_instance is not the store returned");
        auto props = android::host::properties();
        child.check(props.count("vendor.fenkconfigstore.ready") == 1 &&
                            props["vendor.fenkconfigstore.ready"] == "true",
                    "ready property not set to true");
        child.check(countMessage(device, "FeatureConfigStore begin") == 1, "not one load");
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

void concurrentFirstCalls() {
    constexpr int kThreads = 8;
    Child child;
    {
        fenktest::TestDevice device;
        device.write("/vendor/etc/fenk_config.ini", "[camera]\n");
        std::vector<Store> stores(kThreads);
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                // Start together so that the calls really overlap.
                waiting.fetch_sub(1);
                while (waiting.load() > 0) std::this_thread::yield();
                stores[static_cast<size_t>(i)] = FeatureConfigStore::getInstance();
            });
        }
        for (std::thread& t : threads) t.join();
        for (const Store& s : stores) {
            child.check(s != nullptr && s == stores.front(), "threads got different stores");
        }
        child.check(countMessage(device, "FeatureConfigStore begin") == 1,
                    std::to_string(countMessage(device, "FeatureConfigStore begin")) + " loads");
        child.check(countMessage(device, "FeatureConfigStore is ready now.") == 1, "not one ready line");
        child.check(stores.front()->hasFenkFeature("camera"), "the shared store lost its layer");
    }
    child.exitWithResult();
}

TEST(FirstUseDeathTest, ConcurrentFirstCallsBuildOneStore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(concurrentFirstCalls(), ::testing::ExitedWithCode(0), "");
}

void laterCalls() {
    Child child;
    {
        fenktest::TestDevice device;
        Store first = FeatureConfigStore::getInstance();
        // What the device offers now must not reach the store: it was loaded once.
        device.write("/vendor/etc/fenk_config.ini", "[camera]\n");
        device.clearLog();
        size_t reads = android::host::propertyReads().size();
        size_t writes = android::host::propertyWrites().size();
        long shares = first.use_count();

        Store later = FeatureConfigStore::getInstance();
        child.check(later == first, "a later call gave another store");
        child.check(device.log().empty(), "a later call logged");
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
        fenktest::TestDevice device;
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

void exitWhileAClientThreadHoldsTheStore() {
    logDebugLinesOfTheStoreToStderr();
    std::promise<void> holding;  // outside the scope: the thread may still be returning from set_value
    {
        fenktest::TestDevice device;
        std::thread([&holding] {
            Store store = FeatureConfigStore::getInstance();
            holding.set_value();
            for (;;) pause();  // keeps its reference until the process is gone
        }).detach();
        holding.get_future().wait();
    }
    fputs("leaving main\n", stderr);
    exit(0);
}

TEST(TeardownDeathTest, ClientThreadHoldingTheStoreAtExitLeavesCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The store outlives s_instance, so its destructor does not run before the process ends.
    EXPECT_EXIT(exitWhileAClientThreadHoldsTheStore(), ::testing::ExitedWithCode(0), "leaving main\n$");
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
        fenktest::TestDevice device;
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
