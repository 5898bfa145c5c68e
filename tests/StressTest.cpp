// Sixteen threads hammering one store of a three-layer device (the bundled
// example, and a larger one of our own), and a process that exits while
// threads still hold the shared store, idle or querying.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/LogCapture.h>

namespace {

using android::FeatureConfigStore;
using android::host::HostDevice;
using android::host::LogCapture;

constexpr int kThreads = 16;

// A larger device than the example: a SKU base file, a per-OEM overlay on an all-in-one
// build, and a region xgm file, with features that each layer overrides or disables.
void writeDevice(HostDevice& device) {
    device.boot({{"ro.boot.vendor.fenk.feature_sku", "pro"},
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

// The bundled example device, read in place, booted with the properties it comes with.
class ExampleDevice {
public:
    ExampleDevice() {
        std::string error;
        if (!android::host::loadProperties(mDevice.root() + "/device.props", &error)) {
            ADD_FAILURE() << "device.props: " << error;
        }
    }

private:
    HostDevice mDevice{FENK_EXAMPLE_DEVICE};
};

// One call: a support question, an attribute question or the listing.
struct Query {
    enum Kind { kSupport, kAttribute, kListing } kind;
    std::string feature, attribute, defaultValue;
};

std::string ask(FeatureConfigStore& store, const Query& q) {
    switch (q.kind) {
        case Query::kSupport:
            return store.hasFenkFeature(q.feature) ? "true" : "false";
        case Query::kAttribute:
            return store.getFenkFeatureAttribute(q.feature, q.attribute, q.defaultValue);
        case Query::kListing:
            break;
    }
    return store.getAllFenkFeature();
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// Every feature and attribute the loaded layers hold, in the caller's spellings, plus a few
// that no layer holds, so the set follows the device's data.
std::vector<Query> queriesFor(FeatureConfigStore& store) {
    std::vector<Query> queries;
    for (auto which : {FeatureConfigStore::Layer::kXgm, FeatureConfigStore::Layer::kOverlay,
                       FeatureConfigStore::Layer::kBase}) {
        const android::LayerMap& map = store.layer(which).map;
        for (size_t i = 0; i < map.size(); ++i) {
            std::string feature = map.keyAt(i).c_str();
            for (const std::string& spelling : {feature, upper(feature), feature + " "}) {
                queries.push_back({Query::kSupport, spelling, "", ""});
            }
            const android::AttributeMap& attrs = map.valueAt(i);
            for (size_t k = 0; k < attrs.size(); ++k) {
                std::string attribute = attrs.keyAt(k).c_str() + feature.size() + 1;
                queries.push_back({Query::kAttribute, feature, attribute, "-"});
                queries.push_back({Query::kAttribute, upper(feature), upper(attribute), "-"});
            }
        }
    }
    queries.push_back({Query::kSupport, "radio", "", ""});
    queries.push_back({Query::kSupport, "", "", ""});
    queries.push_back({Query::kAttribute, "radio", "band", "-"});
    queries.push_back({Query::kListing, "", "", ""});
    return queries;
}

// Builds a store on the device that booted last, takes one thread's answers to every query,
// then has sixteen threads ask them again in different orders and counts the answers that
// differ. The listing must hold every entry of mustList.
void expectSixteenThreadsAgree(const std::vector<std::string>& mustList = {}) {
    LogCapture log;
    FeatureConfigStore store;
    for (auto which : {FeatureConfigStore::Layer::kXgm, FeatureConfigStore::Layer::kOverlay,
                       FeatureConfigStore::Layer::kBase}) {
        ASSERT_TRUE(store.layer(which).loaded()) << store.layer(which).path.c_str();
    }

    std::vector<Query> queries = queriesFor(store);
    std::vector<std::string> expected;
    for (const Query& q : queries) expected.push_back(ask(store, q));
    // The device gives every kind of answer, not just defaults and "false".
    auto has = [&](const std::string& answer) {
        return std::find(expected.begin(), expected.end(), answer) != expected.end();
    };
    EXPECT_TRUE(has("true"));
    EXPECT_TRUE(has("false"));
    EXPECT_NE(expected.back().find('&'), std::string::npos) << expected.back();
    for (const std::string& entry : mustList) {
        EXPECT_NE(("&" + expected.back() + "&").find("&" + entry + "&"), std::string::npos)
                << entry << " not in " << expected.back();
    }

    constexpr int kCallsPerThread = 400;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Different strides put different queries side by side in each thread.
            size_t stride = static_cast<size_t>(t % 5) + 1;
            size_t i = static_cast<size_t>(t);
            for (int call = 0; call < kCallsPerThread; ++call) {
                i = (i + stride) % queries.size();
                if (ask(store, queries[i]) != expected[i]) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(StressTest, SixteenThreadsAnswerAsOneThreadDoesOnTheExampleDevice) {
    ExampleDevice device;
    expectSixteenThreadsAgree();
}

TEST(StressTest, SixteenThreadsAnswerAsOneThreadDoes) {
    HostDevice device;
    writeDevice(device);
    expectSixteenThreadsAgree({"camera:max_fps$120", "wifi:band$5G", "dual_sim$fenk-support"});
}

void askEveryKindOfQuery(FeatureConfigStore& store) {
    store.hasFenkFeature("camera");
    store.getFenkFeatureAttribute("camera_hdr", "max_fps", "-");
    store.getAllFenkFeature();
}

// Runs in the child: on the example device, kThreads detached threads each take their own
// reference to the shared store, query it and then run untilExit with the store in hand.
// Returns once every thread has queried; the process is meant to exit under them.
void startClientThreads(void (*untilExit)(FeatureConfigStore&)) {
    auto* queried = new std::atomic<int>(0);  // outlives main's frame, as the threads do
    ExampleDevice device;
    LogCapture log;
    for (int t = 0; t < kThreads; ++t) {
        std::thread([queried, untilExit] {
            std::shared_ptr<FeatureConfigStore> store = FeatureConfigStore::getInstance();
            askEveryKindOfQuery(*store);
            queried->fetch_add(1);
            untilExit(*store);
        }).detach();
    }
    while (queried->load() < kThreads) std::this_thread::yield();
}

void sleepForGood(FeatureConfigStore&) {
    for (;;) pause();
}

void exitWhileThreadsHoldTheStore() {
    // Every line goes to stderr once the capture is over, so anything logged at exit (the
    // destructor's line, above all) shows in what the parent matches.
    setenv("ANDROID_LOG_TAGS", "*:v", 1);
    startClientThreads(sleepForGood);
    fputs("leaving main\n", stderr);
    exit(0);
}

TEST(StressTest, ProcessExitsCleanlyWhileIdleThreadsHoldTheStore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The store outlives s_instance, so its destructor does not run before the process ends;
    // nor may anything else, a sanitizer report or a second line, follow.
    EXPECT_EXIT(exitWhileThreadsHoldTheStore(), ::testing::ExitedWithCode(0), "^leaving main\n$");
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

void queryForGood(FeatureConfigStore& store) {
    for (;;) askEveryKindOfQuery(store);
}

void exitWhileThreadsQueryTheStore() {
    startClientThreads(queryForGood);
    exit(0);
}

TEST(StressTest, ProcessExitsCleanlyWhileThreadsQueryTheStore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The race is with static teardown, so each run is a fresh process.
    for (int run = 0; run < 20; ++run) {
        EXPECT_EXIT(exitWhileThreadsQueryTheStore(), ::testing::ExitedWithCode(0),
                    ::testing::MakeMatcher(new HoldsNoneOf({"Sanitizer", "runtime error",
                                                            "terminate", "invalid mutex"})))
                << "run " << run;
    }
}

}  // namespace
