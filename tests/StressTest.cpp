// Sixteen threads hammering one store of a three-layer device (the bundled
// example, and a larger one of our own), and a process that exits while
// threads still hold the shared store.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// A larger device than the example: a SKU base file, a per-OEM overlay on an all-in-one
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

// The bundled example device, copied into the test's device root with its properties.
void loadExampleDevice(fenktest::TestDevice& device) {
    std::filesystem::copy(FENK_EXAMPLE_DEVICE, device.root(),
                          std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    std::string error;
    if (!android::host::loadProperties(device.root() + "/device.props", &error)) {
        ADD_FAILURE() << "device.props: " << error;
    }
}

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

// Builds a store on the device, takes one thread's answers to every query, then has sixteen
// threads ask them again in different orders and counts the answers that differ. The
// listing must hold every entry of mustList.
void expectSixteenThreadsAgree(void (*writeFiles)(fenktest::TestDevice&),
                               const std::vector<std::string>& mustList = {}) {
    fenktest::TestDevice device;
    writeFiles(device);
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
    expectSixteenThreadsAgree(loadExampleDevice);
}

TEST(StressTest, SixteenThreadsAnswerAsOneThreadDoes) {
    expectSixteenThreadsAgree(writeDevice,
                              {"camera:max_fps$120", "wifi:band$5G", "dual_sim$fenk-support"});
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
        loadExampleDevice(device);
        for (int t = 0; t < kThreads; ++t) {
            std::thread([idle] {
                std::shared_ptr<FeatureConfigStore> store = FeatureConfigStore::getInstance();
                store->hasFenkFeature("camera");
                store->getFenkFeatureAttribute("camera_hdr", "max_fps", "-");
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
                ::testing::MakeMatcher(new HoldsNoneOf({"Sanitizer", "runtime error", "terminate",
                                                        "FeatureConfigStore deconstruct"})));
}

// Runs in the child: threads take their own references and query in a loop; the process
// exits under them while they are still inside the queries.
void exitWhileThreadsQueryTheStore() {
    std::atomic<int>* querying = new std::atomic<int>(0);  // outlives main's frame
    {
        fenktest::TestDevice device;
        loadExampleDevice(device);
        for (int t = 0; t < kThreads; ++t) {
            std::thread([querying] {
                std::shared_ptr<FeatureConfigStore> store = FeatureConfigStore::getInstance();
                querying->fetch_add(1);
                for (;;) {
                    store->hasFenkFeature("camera");
                    store->getFenkFeatureAttribute("camera_hdr", "max_fps", "-");
                    store->getAllFenkFeature();
                }
            }).detach();
        }
        while (querying->load() < kThreads) std::this_thread::yield();
    }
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
