// Many threads making the very first getInstance call at once, then mixing
// the three queries on the store they got. The first use only happens once
// per process, so the race runs in a child process of its own. And a caller
// parsing its own file with a store's parseConfig while that store reloads.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/LogCapture.h>

namespace {

using android::FeatureConfigStore;

constexpr int kThreads = 16;
constexpr int kRoundsPerThread = 60;

void writeDevice(android::host::HostDevice& device) {
    device.boot({{"ro.fenk.xgm.activate", "true"},
                 {"ro.product.country.region", "EU"},
                 {"ro.xgm.config.regiondir", "/product/etc/xgm/"}});
    // camera: xgm supports what base disables; nfc: disabled in base only, so listings
    // record it and then skip it; gps: xgm disables what the lower layers support.
    device.write("/product/etc/xgm/EU/feature_config/fenk_config.ini",
                 "[camera]\nfenk-support = 1\nmax = 2\n[gps]\nfenk-support = 0\n");
    device.write("/oem/etc/fenk_config.ini", "[wifi]\nband = 5G\n[gps]\nmode = Fast\n");
    device.write("/vendor/etc/fenk_config.ini",
                 "[camera]\nfenk-support = 0\nmax = 4\n[Camera_HDR]\n[wifi]\nband = 2.4G\n"
                 "[nfc]\nfenk-support = 0\nvendor = nxp\n[gps]\n");
}

const char* const kNames[] = {"camera", "Camera_HDR", "WIFI", "nfc", "gps", "radio", ""};
struct AttributeQuery {
    const char *feature, *attribute, *defaultValue;
};
const AttributeQuery kAttributes[] = {{"camera", "max", "0"},  {"CAMERA", "Max", "0"},
                                      {"wifi", "band", "none"}, {"nfc", "vendor", "x"},
                                      {"gps", "mode", "Slow"},  {"camera_hdr", "max", "1"}};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);
constexpr size_t kAttributeCount = sizeof(kAttributes) / sizeof(kAttributes[0]);

struct Answers {
    std::vector<bool> support;
    std::vector<std::string> attributes;
    std::string listing;
};

Answers askEverything(FeatureConfigStore& store) {
    Answers answers;
    for (const char* name : kNames) answers.support.push_back(store.hasFenkFeature(name));
    for (const AttributeQuery& q : kAttributes) {
        answers.attributes.push_back(
                store.getFenkFeatureAttribute(q.feature, q.attribute, q.defaultValue));
    }
    answers.listing = store.getAllFenkFeature();
    return answers;
}

// Runs in the child: prints what went wrong and exits 0 only when nothing did.
void raceTheFirstUse() {
    int failures = 0;
    {
        android::host::HostDevice device;
        android::host::LogCapture log;
        writeDevice(device);
        // What one thread alone gets, from an independent store built before the race.
        Answers expected;
        {
            FeatureConfigStore alone;
            alone.getAllFenkFeature();  // a first listing records disabled features
            expected = askEverything(alone);
        }
        log.clear();

        std::atomic<int> waiting{0};
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        FeatureConfigStore* seen[kThreads] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                waiting.fetch_add(1);
                while (!go.load()) std::this_thread::yield();
                std::shared_ptr<FeatureConfigStore> store = FeatureConfigStore::getInstance();
                seen[t] = store.get();
                for (int round = 0; round < kRoundsPerThread; ++round) {
                    // Each thread walks the queries from its own offset, so every kind
                    // of query overlaps every other.
                    size_t pick = static_cast<size_t>(t + round);
                    switch (pick % 3) {
                        case 0: {
                            size_t i = pick % kNameCount;
                            if (store->hasFenkFeature(kNames[i]) != expected.support[i]) ++wrong;
                            break;
                        }
                        case 1: {
                            size_t i = pick % kAttributeCount;
                            const AttributeQuery& q = kAttributes[i];
                            if (store->getFenkFeatureAttribute(q.feature, q.attribute,
                                                               q.defaultValue) !=
                                expected.attributes[i]) {
                                ++wrong;
                            }
                            break;
                        }
                        default:
                            if (store->getAllFenkFeature() != expected.listing) ++wrong;
                    }
                }
            });
        }
        while (waiting.load() < kThreads) std::this_thread::yield();
        go.store(true);
        for (std::thread& thread : threads) thread.join();

        FeatureConfigStore* shared = FeatureConfigStore::getInstance().get();
        for (int t = 0; t < kThreads; ++t) {
            if (seen[t] != shared) {
                fprintf(stderr, "thread %d got store %p, not %p\n", t, static_cast<void*>(seen[t]),
                        static_cast<void*>(shared));
                ++failures;
            }
        }
        if (wrong.load() != 0) {
            fprintf(stderr, "%d answers differ from a single thread's\n", wrong.load());
            ++failures;
        }
        int built = 0, ready = 0;
        for (const std::string& line : log.lines()) {
            if (line == "D/_F_FeatureConfigStore: FeatureConfigStore begin") ++built;
            if (line == "I/_F_FeatureConfigStore: FeatureConfigStore is ready now.") ++ready;
        }
        if (built != 1 || ready != 1) {
            fprintf(stderr, "%d stores built and %d ready, not 1 each\n", built, ready);
            ++failures;
        }
        // The shared store still answers as a single thread does, after all that.
        Answers after = askEverything(*FeatureConfigStore::getInstance());
        if (after.support != expected.support || after.attributes != expected.attributes ||
            after.listing != expected.listing) {
            fprintf(stderr, "the shared store answers differently after the race\n");
            ++failures;
        }
    }
    exit(failures == 0 ? 0 : 1);
}

TEST(ConcurrencyTest, SixteenThreadsShareOneStoreFromTheFirstCall) {
    // A re-executed child: the first use must not have happened in this process yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(raceTheFirstUse(), ::testing::ExitedWithCode(0), "");
}

// Returns every feature of map and its attributes as "feature{key=value,...}" in key order.
std::string describe(const android::LayerMap& map) {
    std::string text;
    for (size_t i = 0; i < map.size(); ++i) {
        text += map.keyAt(i).c_str();
        text += '{';
        const android::AttributeMap& attrs = map.valueAt(i);
        for (size_t a = 0; a < attrs.size(); ++a) {
            text += std::string(attrs.keyAt(a).c_str()) + "=" + attrs.valueAt(a).c_str() + ",";
        }
        text += '}';
    }
    return text;
}

constexpr const char* kOwnFile = "/data/own/fenk_config.ini";

TEST(ConcurrencyTest, ParseConfigBesideAReloadOfTheSameStore) {
    android::host::HostDevice device;
    android::host::LogCapture log;
    writeDevice(device);
    // Texts the store's layers hold too, so that any sharing between the two would show.
    device.write(kOwnFile, "[camera]\nmax = 2\nfenk-support = 1\n[WIFI]\nband = 5G\n[nfc]\n");

    FeatureConfigStore store;
    Answers expected = askEverything(store);
    struct Parse {
        bool result = false, parsed = false, exists = false;
        int32_t sectionNum = 0;
        std::string layer;
        bool operator!=(const Parse& o) const {
            return result != o.result || parsed != o.parsed || exists != o.exists ||
                   sectionNum != o.sectionNum || layer != o.layer;
        }
    };
    auto parseOwnFile = [&store] {
        Parse p;
        dictionary* dict = nullptr;
        android::LayerMap map{android::AttributeMap(android::String8())};
        p.result = store.parseConfig(kOwnFile, dict, map, p.parsed, p.exists, p.sectionNum);
        p.layer = describe(map);
        if (dict != nullptr) iniparser_freedict(dict);
        return p;
    };
    const Parse alone = parseOwnFile();
    ASSERT_EQ(alone.layer, "camera{camera:fenk-support=1,camera:max=2,}"
                           "nfc{nfc:fenk-support=1,}wifi{wifi:band=5G,wifi:fenk-support=1,}");

    std::atomic<bool> reloading{true};
    std::thread reloader([&] {
        for (int round = 0; round < kRoundsPerThread; ++round) {
            android::Mutex::Autolock lock(FeatureConfigStore::mMapLock);
            store.getinfo("/vendor/etc/fenk_config.ini", "/oem/etc/fenk_config.ini");
        }
        reloading.store(false);
    });
    int parses = 0, wrong = 0;
    // Parses until the reloads are over, so that every reload overlaps a parse.
    do {
        if (parseOwnFile() != alone) ++wrong;
        ++parses;
    } while (reloading.load());
    reloader.join();

    EXPECT_EQ(wrong, 0) << "of " << parses << " parses";
    Answers after = askEverything(store);
    EXPECT_EQ(after.support, expected.support);
    EXPECT_EQ(after.attributes, expected.attributes);
    EXPECT_EQ(after.listing, expected.listing);
}

}  // namespace
