// Sixteen threads hammering one store of a realistic three-layer device, and a
// process that exits while threads still hold the shared store.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostPlatform.h>

#include "TestDevice.h"

namespace {

using android::FeatureConfigStore;

constexpr int kThreads = 16;

// A device like a shipped one: a SKU base file, a per-OEM overlay on an all-in-one
// build, and a region xgm file, with features that each layer overrides or disables.
void writeDevice(fenktest::TestDevice& device) {
    device.setProperties({{"ro.boot.vendor.fenk.feature_sku", "pro"},
                          {"ro.fenk.oem.all.in.one.support", "yes"},
                          {"ro.boot.oem_name", "acme"},
                          {"ro.fenk.xgm.activate", "true"},
                          {"ro.product.country.region", "EU"},
                          {"ro.xgm.config.regiondir", "/product/etc/xgm/"},
                          {"ro.xgm.config.fenkdir", "/product/etc/xgm/default"}});
    device.write("/vendor/etc/fenk_config_pro.ini",
                 "; base layer for the pro SKU\n"
                 "[Camera]\nfenk-support = 1\nmax_fps = 60\nsensor = IMX586\n"
                 "[camera_hdr]\n"
                 "[wifi]\nband = 2.4G\nchannels = 13\n"
                 "[nfc]\nfenk-support = 0\nvendor = nxp\n"
                 "[gps]\nmode = Standalone\n"
                 "[fingerprint]\nfenk-support = 0\nsensor = optical\n"
                 "[dual_sim]\nfenk-support = yes\nslots = 2\n"
                 "[boot_anim]\nis_support_zygote = 1\nstyle = Classic\n");
    device.write("/oem/acme/etc/fenk_config.ini",
                 "[camera]\nmax_fps = 120\n"
                 "[fingerprint]\nfenk-support = 1\nsensor = ultrasonic\n"
                 "[wifi]\nfenk-support = 0\n"
                 "[theme]\nname = Acme Dark\n");
    device.write("/product/etc/xgm/EU/feature_config/fenk_config.ini",
                 "[wifi]\nfenk-support = 1\nband = 5G\n"
                 "[gps]\nfenk-support = 0\n"
                 "[esim]\ncarriers =\n");
    // Never read: the region file wins over the fallback one.
    device.write("/product/etc/xgm/default/feature_config/fenk_config.ini",
                 "[camera]\nfenk-support = 0\n");
}

const char* const kNames[] = {"camera",      "CAMERA",   "camera_hdr", "Camera_HDR ", "wifi",
                              "nfc",         "GPS",      "fingerprint", "dual_sim",   "boot_anim",
                              "theme",       "esim",     "radio",      ""};
struct AttributeQuery {
    const char *feature, *attribute, *defaultValue;
};
const AttributeQuery kAttributes[] = {
        {"camera", "max_fps", "30"},    {"Camera", "Sensor", "none"},  {"wifi", "band", "-"},
        {"wifi", "channels", "11"},     {"nfc", "vendor", "-"},        {"gps", "mode", "off"},
        {"fingerprint", "sensor", "-"}, {"dual_sim", "slots", "1"},    {"theme", "name", "-"},
        {"esim", "carriers", "none"},   {"boot_anim", "style", "-"},   {"radio", "band", "-"},
        {"camera_hdr", "fenk-support", "0"}};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);
constexpr size_t kAttributeCount = sizeof(kAttributes) / sizeof(kAttributes[0]);
constexpr size_t kQueryCount = kNameCount + kAttributeCount + 1;

// Query i of the mixed set: support for each name, each attribute, then the listing.
std::string ask(FeatureConfigStore& store, size_t i) {
    if (i < kNameCount) return store.hasFenkFeature(kNames[i]) ? "true" : "false";
    i -= kNameCount;
    if (i < kAttributeCount) {
        const AttributeQuery& q = kAttributes[i];
        return store.getFenkFeatureAttribute(q.feature, q.attribute, q.defaultValue);
    }
    return store.getAllFenkFeature();
}

TEST(StressTest, SixteenThreadsAnswerAsOneThreadDoes) {
    fenktest::TestDevice device;
    writeDevice(device);
    FeatureConfigStore store;
    ASSERT_TRUE(store.layer(FeatureConfigStore::Layer::kXgm).loaded());
    ASSERT_TRUE(store.layer(FeatureConfigStore::Layer::kOverlay).loaded());
    ASSERT_TRUE(store.layer(FeatureConfigStore::Layer::kBase).loaded());

    std::vector<std::string> expected;
    for (size_t i = 0; i < kQueryCount; ++i) expected.push_back(ask(store, i));
    // The fixture exercises every kind of answer, not just defaults and "false".
    EXPECT_EQ(expected[0], "true");
    EXPECT_EQ(expected[kNameCount], "120");
    EXPECT_NE(expected.back().find("wifi:band$5G"), std::string::npos) << expected.back();

    constexpr int kCallsPerThread = 400;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Different strides put different queries side by side in each thread.
            size_t stride = static_cast<size_t>(t % 5) + 1;
            size_t i = static_cast<size_t>(t);
            for (int call = 0; call < kCallsPerThread; ++call) {
                i = (i + stride) % kQueryCount;
                if (ask(store, i) != expected[i]) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Matches a child's stderr that holds none of the given texts.
class HoldsNoneOf : public ::testing::MatcherInterface<const std::string&> {
public:
    explicit HoldsNoneOf(std::vector<std::string> texts) : mTexts(std::move(texts)) {}
    bool MatchAndExplain(const std::string& text,
                         ::testing::MatchResultListener* listener) const override {
        for (const std::string& unwanted : mTexts) {
            if (text.find(unwanted) != std::string::npos) {
                *listener << "holds \"" << unwanted << "\"";
                return false;
            }
        }
        return true;
    }
    void DescribeTo(std::ostream* os) const override {
        *os << "holds none of the unwanted texts";
    }

private:
    std::vector<std::string> mTexts;
};

// Runs in the child: threads take the shared store, query it and then block for good
// while still holding it; the process exits under them.
void exitWhileThreadsHoldTheStore() {
    static int pipeFds[2];
    if (pipe(pipeFds) != 0) exit(2);
    std::atomic<int>* idle = new std::atomic<int>(0);  // outlives main's frame
    {
        fenktest::TestDevice device;
        writeDevice(device);
        for (int t = 0; t < kThreads; ++t) {
            std::thread([idle] {
                std::shared_ptr<FeatureConfigStore> store = FeatureConfigStore::getInstance();
                store->hasFenkFeature("camera");
                store->getFenkFeatureAttribute("wifi", "band", "-");
                store->getAllFenkFeature();
                idle->fetch_add(1);
                char byte;
                // Nothing is ever written: the thread sleeps here, store in hand, until exit.
                while (read(pipeFds[0], &byte, 1) < 0) {
                }
            }).detach();
        }
        while (idle->load() < kThreads) std::this_thread::yield();
    }
    // Every line, debug too, goes to stderr from here on, so a destructor running under the
    // threads shows in what the parent matches.
    android::host::setLogSink([](int, const char* tag, const char* message) {
        fprintf(stderr, "%s: %s\n", tag, message);
    });
    exit(0);
}

TEST(StressTest, ProcessExitsCleanlyWhileIdleThreadsHoldTheStore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileThreadsHoldTheStore(), ::testing::ExitedWithCode(0),
                ::testing::MakeMatcher(new HoldsNoneOf(
                        {"Sanitizer", "runtime error", "terminate", "FeatureConfigStore deconstruct"})));
}

}  // namespace
