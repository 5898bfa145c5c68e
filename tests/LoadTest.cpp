// The load: how one INI file becomes one layer, where the three files are found,
// and what a whole load logs and publishes. Every store built here is an
// independent load against its own device tree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <FeatureConfigLocations.h>
#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/LogCapture.h>

namespace {

using android::AttributeMap;
using android::FeatureConfigStore;
using android::LayerMap;
using android::String8;
using android::host::HostDevice;
using android::host::LogCapture;
using Layer = FeatureConfigStore::Layer;
using Lines = std::vector<std::string>;
using Props = std::map<std::string, std::string>;

constexpr const char* kBase = "/vendor/etc/fenk_config.ini";
constexpr const char* kOverlay = "/oem/etc/fenk_config.ini";
constexpr const char* kTag = "_F_FeatureConfigStore";
constexpr const char* kClassTag = "FeatureConfigStore";

// The captured lines, with the load's duration as <n> so that lines compare exactly.
Lines logged(const LogCapture& log) {
    static const std::regex timing("Parse fenk_config\\.ini took [0-9]+ ms");
    Lines out;
    for (const std::string& line : log.lines()) {
        out.push_back(std::regex_replace(line, timing, "Parse fenk_config.ini took <n> ms"));
    }
    return out;
}

std::string D(const std::string& message) { return std::string("D/") + kTag + ": " + message; }
std::string I(const std::string& message) { return std::string("I/") + kTag + ": " + message; }
std::string E(const std::string& message) { return std::string("E/") + kTag + ": " + message; }

// The two xgm lines logged under the class name.
const std::string kNoXgmLine = std::string("I/") + kClassTag + ": FeatureConfigStore no xgm config file";
std::string xgmReport(const std::string& pathRegion, const std::string& pathFenk) {
    return std::string("D/") + kClassTag + ": FenkConfigStore getXgmConfigFileName 444, pathRegion=" +
           pathRegion + ", pathFenk=" + pathFenk;
}

Lines featuresOf(const LayerMap& map) {
    Lines out;
    for (size_t i = 0; i < map.size(); ++i) out.push_back(map.keyAt(i).c_str());
    return out;
}

// The feature's attributes as "key=value", in key order; "<no feature>" when it is absent.
Lines attributesOf(const LayerMap& map, const char* feature) {
    ssize_t index = map.indexOfKey(String8(feature));
    if (index < 0) return {"<no feature>"};
    const AttributeMap& attrs = map.valueAt(static_cast<size_t>(index));
    Lines out;
    for (size_t i = 0; i < attrs.size(); ++i) {
        out.push_back(std::string(attrs.keyAt(i).c_str()) + "=" + attrs.valueAt(i).c_str());
    }
    return out;
}

bool contains(const Lines& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

// The lines that mention text.
Lines linesWith(const Lines& lines, const std::string& text) {
    Lines out;
    for (const std::string& l : lines) {
        if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
}

// ---------------------------------------------------------------------------
// parseConfig on its own, against one file.

class ParseConfig : public ::testing::Test {
protected:
    struct Outcome {
        bool result;
        bool exists;
        bool parsed;
        int32_t sectionNum;
    };

    void SetUp() override {
        log.clear();
        device.boot({});
    }
    void TearDown() override { freeDict(); }

    void freeDict() {
        if (dict != nullptr) iniparser_freedict(dict);
        dict = nullptr;
    }

    // Parses content (or no file at all) from kPath into a fresh map. The flags start out
    // opposite to every outcome so that each one shows it was written.
    Outcome parse(const char* content) {
        freeDict();
        map = LayerMap(AttributeMap(String8()));
        if (content != nullptr) device.write(kPath, content);
        Outcome o{false, true, true, 99};
        o.result = store.parseConfig(kPath, dict, map, o.parsed, o.exists, o.sectionNum);
        return o;
    }

    Lines lines() const { return logged(log); }

    static constexpr const char* kPath = "/vendor/etc/test.ini";
    HostDevice device;
    LogCapture log;
    FeatureConfigStore store;  // no files on the device: a quiet, empty load
    dictionary* dict = nullptr;
    LayerMap map{AttributeMap(String8())};
};

TEST_F(ParseConfig, OutcomeOfEachKindOfFile) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        Outcome expected;
        bool dictKept;
        Lines log;
    };
    const std::string path = kPath;
    const Case cases[] = {
            {"missing file", nullptr, {false, false, false, 0}, false,
             {D("FeatureConfigStore::parseConfig"),
              E("parseConfig " + path + " failed becuase the config file not exist"),
              E("FenkConfigStore parseConfig " + path + " failed")}},
            {"rejected by the reader", "[a]\nx = 1\nthis line has no equals sign\n",
             {false, true, false, 0}, false,
             {D("FeatureConfigStore::parseConfig"), E("FenkConfigStore parseConfig " + path + " failed")}},
            {"empty file", "", {false, true, true, 0}, true, {D("FeatureConfigStore::parseConfig")}},
            {"comments only", "; one\n# two\n\n", {false, true, true, 0}, true,
             {D("FeatureConfigStore::parseConfig")}},
            {"sections read", "[a]\nx = 1\n[b]\n", {true, true, true, 2}, true,
             {D("FeatureConfigStore::parseConfig"),
              D("parse fenk feature section=a,keyNum=1,sectionNum=2,i=0"),
              D("fenk feature section key=a:x,value=1"),
              D("add default attribute key=a:fenk-support,value=1"),
              D("parse fenk feature section=b,keyNum=0,sectionNum=2,i=1"),
              D("add default attribute key=b:fenk-support,value=1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Outcome o = parse(c.content);
        EXPECT_EQ(o.result, c.expected.result);
        EXPECT_EQ(o.exists, c.expected.exists);
        EXPECT_EQ(o.parsed, c.expected.parsed);
        EXPECT_EQ(o.sectionNum, c.expected.sectionNum);
        EXPECT_EQ(dict != nullptr, c.dictKept);
        EXPECT_EQ(lines(), c.log);
        EXPECT_EQ(map.size(), static_cast<size_t>(c.expected.sectionNum));
        EXPECT_TRUE(android::host::propertyWrites().empty());
    }
}

TEST_F(ParseConfig, SupportAttributeIsZeroOrOneAfterParsing) {
    struct Case {
        const char* line;
        const char* stored;
        bool defaulted;
    };
    const Case cases[] = {
            {"fenk-support = 1", "1", false},
            {"fenk-support = 0", "0", false},  // kept: the feature is present and disabled
            {"FENK-SUPPORT = 0", "0", false},
            {"fenk-support = yes", "1", true},
            {"fenk-support = 2", "1", true},
            {"fenk-support = 10", "1", true},
            {"fenk-support =", "1", true},
            {"fenk-support = \"1 \"", "1", true},  // quoted, so the blank stays and it is not "1"
            {"other = 1", "1", true},               // no support attribute at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log.clear();
        ASSERT_TRUE(parse((std::string("[cam]\n") + c.line + "\n").c_str()).result);
        Lines attrs = attributesOf(map, "cam");
        EXPECT_TRUE(contains(attrs, std::string("cam:fenk-support=") + c.stored))
                << ::testing::PrintToString(attrs);
        EXPECT_EQ(contains(lines(), D("add default attribute key=cam:fenk-support,value=1")),
                  c.defaulted);
    }
}

TEST_F(ParseConfig, NamesAreStoredInLowerCaseAndValuesAsWritten) {
    ASSERT_TRUE(parse("[Camera_HDR]\nFenk-Support = 1\nMax_Size = Big Value\n").result);
    EXPECT_EQ(featuresOf(map), Lines{"camera_hdr"});
    EXPECT_EQ(attributesOf(map, "camera_hdr"),
              (Lines{"camera_hdr:fenk-support=1", "camera_hdr:max_size=Big Value"}));
    EXPECT_TRUE(contains(lines(), D("parse fenk feature section=camera_hdr,keyNum=2,sectionNum=1,i=0")));
}

TEST_F(ParseConfig, SectionWithoutKeysBecomesASupportedFeature) {
    ASSERT_TRUE(parse("[lonely]\n").result);
    EXPECT_EQ(attributesOf(map, "lonely"), Lines{"lonely:fenk-support=1"});
    EXPECT_EQ(lines(), (Lines{D("FeatureConfigStore::parseConfig"),
                            D("parse fenk feature section=lonely,keyNum=0,sectionNum=1,i=0"),
                            D("add default attribute key=lonely:fenk-support,value=1")}));
}

TEST_F(ParseConfig, ZygoteFeaturePublishesEveryKeyThenTheAddedSupport) {
    ASSERT_TRUE(parse("[Boot_Anim]\nis_support_zygote = 1\nfenk-support = yes\nspeed = 3\n").result);
    // The support property is written twice under one name; "ro." properties are write-once,
    // so the second write, of the corrected value, fails and the property keeps the file's value.
    EXPECT_EQ(device.propertyWriteLines(),
              (Lines{"ro.vendor.boot_anim=1 -> 0",
                     "ro.vendor.boot_anim:is_support_zygote=1 -> 0",
                     "ro.vendor.boot_anim:fenk-support=yes -> 0",
                     "ro.vendor.boot_anim:speed=3 -> 0",
                     "ro.vendor.boot_anim:fenk-support=1 -> -1"}));
    EXPECT_EQ(android::host::properties().at("ro.vendor.boot_anim:fenk-support"), "yes");
    EXPECT_EQ(attributesOf(map, "boot_anim"),
              (Lines{"boot_anim:fenk-support=1", "boot_anim:is_support_zygote=1", "boot_anim:speed=3"}));
    EXPECT_EQ(lines(), (Lines{D("FeatureConfigStore::parseConfig"),
                            D("parse fenk feature section=boot_anim,keyNum=3,sectionNum=1,i=0"),
                            D("fenk feature section key=boot_anim:is_support_zygote,value=1"),
                            D("fenk feature section key=boot_anim:fenk-support,value=yes"),
                            D("fenk feature section key=boot_anim:speed,value=3"),
                            D("feature boot_anim is zygote support!!!"),
                            D("set prop ro.vendor.boot_anim=1 successed"),
                            D("set prop ro.vendor.boot_anim:is_support_zygote=1 successed"),
                            D("set prop ro.vendor.boot_anim:fenk-support=yes successed"),
                            D("set prop ro.vendor.boot_anim:speed=3 successed"),
                            D("add default attribute key=boot_anim:fenk-support,value=1"),
                            D("set prop ro.vendor.boot_anim:fenk-support=1 failed")}));
}

TEST_F(ParseConfig, DisabledZygoteFeatureStillPublishes) {
    ASSERT_TRUE(parse("[z]\nfenk-support = 0\nis_support_zygote = 1\n").result);
    EXPECT_EQ(device.propertyWriteLines(),
              (Lines{"ro.vendor.z=1 -> 0", "ro.vendor.z:fenk-support=0 -> 0",
                     "ro.vendor.z:is_support_zygote=1 -> 0"}));
}

TEST_F(ParseConfig, OnlyZygoteExactlyOnePublishes) {
    for (const char* line : {"other = 1", "is_support_zygote = 0", "is_support_zygote = true",
                             "is_support_zygote = yes", "is_support_zygote =",
                             "is_support_zygote = \"1 \""}) {
        SCOPED_TRACE(line);
        device.boot({});
        log.clear();
        ASSERT_TRUE(parse((std::string("[f]\nfenk-support = 1\n") + line + "\n").c_str()).result);
        Lines writes = device.propertyWriteLines();
        EXPECT_TRUE(writes.empty()) << ::testing::PrintToString(writes);
        EXPECT_TRUE(linesWith(lines(), "zygote support").empty());
        EXPECT_TRUE(linesWith(lines(), "set prop").empty());
    }
}

TEST_F(ParseConfig, KeyThatHoldsNoValueIsReadAsEmpty) {
    // The reader does not count "[a:b]" as a section of its own but lists its entry among the
    // keys of section a, with no value behind it; the zygote flag sends every key of a through
    // publishing too.
    ASSERT_TRUE(parse("[a]\nis_support_zygote = 1\nempty =\npct = %s%n\n[a:b]\ny = 2\n").result);
    EXPECT_EQ(featuresOf(map), Lines{"a"});
    EXPECT_EQ(attributesOf(map, "a"), (Lines{"a:b=", "a:b:y=2", "a:empty=", "a:fenk-support=1",
                                             "a:is_support_zygote=1", "a:pct=%s%n"}));
    EXPECT_TRUE(contains(lines(), D("fenk feature section key=a:b,value=")));
    EXPECT_TRUE(contains(device.propertyWriteLines(), "ro.vendor.a:b= -> 0"));
    EXPECT_TRUE(contains(device.propertyWriteLines(), "ro.vendor.a:pct=%s%n -> 0"));
}

TEST_F(ParseConfig, AddsToTheMapWithoutEmptyingIt) {
    dictionary* first = nullptr;
    dictionary* second = nullptr;
    bool parsed = false, exists = false;
    int32_t sections = 0;
    device.write("/vendor/etc/one.ini", "[a]\n[b]\nfenk-support = 0\n");
    device.write("/vendor/etc/two.ini", "[b]\nx = 1\n[c]\n");
    ASSERT_TRUE(store.parseConfig("/vendor/etc/one.ini", first, map, parsed, exists, sections));
    ASSERT_TRUE(store.parseConfig("/vendor/etc/two.ini", second, map, parsed, exists, sections));
    EXPECT_EQ(sections, 2);
    EXPECT_EQ(featuresOf(map), (Lines{"a", "b", "c"}));
    EXPECT_EQ(attributesOf(map, "b"), (Lines{"b:fenk-support=1", "b:x=1"}));  // replaced whole
    iniparser_freedict(first);
    iniparser_freedict(second);
}

// ---------------------------------------------------------------------------
// Whole loads through the constructor.

constexpr const char* kFallbackXgm = "/fb/feature_config/fenk_config.ini";

// Boots the device with the xgm scheme on and only the fallback directory "/fb" set, and
// writes content as the xgm file found there.
void bootWithFallbackXgm(HostDevice& device, const std::string& content) {
    device.boot({{"ro.fenk.xgm.activate", "true"}, {"ro.xgm.config.fenkdir", "/fb"}});
    device.write(kFallbackXgm, content);
}

Lines noFileLoadLog(const std::string& skuCandidate) {
    return {D("FeatureConfigStore begin"),
            D("FeatureConfigStore SKU path is " + skuCandidate),
            E("parse " + skuCandidate + " failed becuase the config file not exist"),
            D(std::string("FeatureConfigStore construct configPath=") + kBase +
              ", overlayConfigPath=" + kOverlay + ","),
            D("FeatureConfigStore begin parse."),
            D("FeatureConfigStore::parseConfig"),
            E(std::string("parseConfig ") + kBase + " failed becuase the config file not exist"),
            E(std::string("FenkConfigStore parseConfig ") + kBase + " failed"),
            D("FeatureConfigStore::parseConfig"),
            E(std::string("parseConfig ") + kOverlay + " failed becuase the config file not exist"),
            E(std::string("FenkConfigStore parseConfig ") + kOverlay + " failed"),
            kNoXgmLine,
            I("Parse fenk_config.ini took <n> ms"),
            I("FeatureConfigStore is ready now.")};
}

TEST(Load, WithNoFilesLogsEveryStepAndStillSetsReady) {
    HostDevice device;
    LogCapture log;
    FeatureConfigStore store;
    EXPECT_EQ(logged(log), noFileLoadLog("/vendor/etc/fenk_config_.ini"));
    EXPECT_EQ(device.propertyWriteLines(), Lines{"vendor.fenkconfigstore.ready=true -> 0"});

    // Only these properties decide the load.
    Lines reads;
    for (const auto& r : android::host::propertyReads()) reads.push_back(r.name);
    EXPECT_EQ(reads, (Lines{"ro.fenk.oem.all.in.one.support", "ro.boot.vendor.fenk.feature_sku",
                            "ro.fenk.xgm.activate"}));

    struct Expected {
        Layer layer;
        const char* path;
    };
    for (const Expected& e : {Expected{Layer::kBase, kBase}, Expected{Layer::kOverlay, kOverlay},
                              Expected{Layer::kXgm, ""}}) {
        FeatureConfigStore::LayerView view = store.layer(e.layer);
        EXPECT_STREQ(view.path.c_str(), e.path);
        EXPECT_FALSE(view.exists) << e.path;
        EXPECT_FALSE(view.parsed) << e.path;
        EXPECT_EQ(view.sectionNum, 0) << e.path;
        EXPECT_TRUE(view.map.isEmpty()) << e.path;
    }
    EXPECT_FALSE(store.hasFenkFeature("camera"));
    EXPECT_EQ(store.getAllFenkFeature(), "not exist mConfigMap");
}

TEST(Load, ReadyPropertyThatCannotBeSetIsLoggedAndTheStoreStillWorks) {
    // Any code but zero is a failure, whatever its sign.
    for (int code : {-13, 5}) {
        SCOPED_TRACE(code);
        HostDevice device;
        LogCapture log;
        device.write(kBase, "[cam]\n");
        android::host::failPropertySet("vendor.fenkconfigstore.ready", code);
        FeatureConfigStore store;
        Lines lines = logged(log);
        ASSERT_GE(lines.size(), 3u);
        std::string text = std::to_string(code);
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
                  (Lines{I("Parse fenk_config.ini took <n> ms"),
                         E("Failed to set vendor.fenkconfigstore.ready (error " + text + ")."),
                         I("FeatureConfigStore is ready now.")}));
        EXPECT_EQ(device.propertyWriteLines(), Lines{"vendor.fenkconfigstore.ready=true -> " + text});
        EXPECT_EQ(android::host::properties().count("vendor.fenkconfigstore.ready"), 0u);
        EXPECT_TRUE(store.hasFenkFeature("cam"));
    }
}

TEST(Load, EachLayerComesFromItsOwnFile) {
    HostDevice device;
    LogCapture log;
    device.boot({{"ro.fenk.xgm.activate", "true"},
                          {"ro.product.country.region", "eu"},
                          {"ro.xgm.config.regiondir", "/xgm/"}});
    device.write(kBase, "[a]\n[shared]\nfenk-support = 1\n");
    device.write(kOverlay, "[b]\n[shared]\nfenk-support = 0\n[c]\n");
    device.write("/xgm/eu/feature_config/fenk_config.ini", "[d]\n");
    FeatureConfigStore store;

    struct Expected {
        Layer layer;
        const char* path;
        int32_t sections;
        Lines features;
    };
    const Expected layers[] = {
            {Layer::kBase, kBase, 2, {"a", "shared"}},
            {Layer::kOverlay, kOverlay, 3, {"b", "c", "shared"}},
            {Layer::kXgm, "/xgm/eu/feature_config/fenk_config.ini", 1, {"d"}},
    };
    for (const Expected& e : layers) {
        SCOPED_TRACE(e.path);
        FeatureConfigStore::LayerView view = store.layer(e.layer);
        EXPECT_STREQ(view.path.c_str(), e.path);
        EXPECT_TRUE(view.loaded());
        EXPECT_EQ(view.sectionNum, e.sections);
        EXPECT_EQ(featuresOf(view.map), e.features);
    }
    EXPECT_TRUE(linesWith(logged(log), "no xgm config file").empty());
}

TEST(Load, ZygoteFeatureInTwoLayersIsPublishedByEach) {
    HostDevice device;
    LogCapture log;
    device.write(kBase, "[z]\nis_support_zygote = 1\n");
    device.write(kOverlay, "[z]\nis_support_zygote = 1\n");
    FeatureConfigStore store;
    EXPECT_EQ(device.propertyWriteLines(),
              (Lines{"ro.vendor.z=1 -> 0", "ro.vendor.z:is_support_zygote=1 -> 0",
                     "ro.vendor.z:fenk-support=1 -> 0", "ro.vendor.z=1 -> -1",
                     "ro.vendor.z:is_support_zygote=1 -> -1",
                     "ro.vendor.z:fenk-support=1 -> -1",
                     "vendor.fenkconfigstore.ready=true -> 0"}));
    EXPECT_EQ(linesWith(logged(log), "set prop ro.vendor.z=1 "),
              (Lines{D("set prop ro.vendor.z=1 successed"), D("set prop ro.vendor.z=1 failed")}));
}

TEST(Load, ReadyIsTheLastWriteAfterTheXgmLayerIsPublished) {
    HostDevice device;
    LogCapture log;
    bootWithFallbackXgm(device, "[z]\nis_support_zygote = 1\n");
    FeatureConfigStore store;
    EXPECT_EQ(device.propertyWriteLines(),
              (Lines{"ro.vendor.z=1 -> 0", "ro.vendor.z:is_support_zygote=1 -> 0",
                     "ro.vendor.z:fenk-support=1 -> 0",
                     "vendor.fenkconfigstore.ready=true -> 0"}));
    Lines lines = logged(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{I("Parse fenk_config.ini took <n> ms"), I("FeatureConfigStore is ready now.")}));
}

// Loads store again under mMapLock, as a reload must run.
bool reload(FeatureConfigStore& store, const char* configPath, const char* overlayConfigPath) {
    android::Mutex::Autolock lock(FeatureConfigStore::mMapLock);
    return store.getinfo(configPath, overlayConfigPath);
}

TEST(Load, SecondGetinfoReplacesTheFirstLoad) {
    HostDevice device;
    LogCapture log;
    bootWithFallbackXgm(device, "[c]\n");
    device.write(kBase, "[a]\n[e]\nfenk-support = 0\n");
    device.write(kOverlay, "[b]\n");
    FeatureConfigStore store;
    ASSERT_TRUE(store.layer(Layer::kXgm).loaded());
    // Records e disabled; the next load supports it, so the record must not outlive this one.
    EXPECT_EQ(store.getAllFenkFeature(), "a$fenk-support&b$fenk-support&c$fenk-support");

    device.write("/vendor/etc/second.ini", "[d]\n[e]\n");
    device.write(kOverlay, "[f]\n");
    log.clear();
    EXPECT_TRUE(reload(store, "/vendor/etc/second.ini", kOverlay));
    EXPECT_STREQ(store.layer(Layer::kBase).path.c_str(), "/vendor/etc/second.ini");
    EXPECT_EQ(store.layer(Layer::kBase).sectionNum, 2);
    EXPECT_EQ(featuresOf(store.layer(Layer::kBase).map), (Lines{"d", "e"}));
    EXPECT_EQ(featuresOf(store.layer(Layer::kOverlay).map), Lines{"f"});
    EXPECT_EQ(featuresOf(store.layer(Layer::kXgm).map), Lines{"c"});
    Lines lines = logged(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              D(std::string("FeatureConfigStore construct configPath=/vendor/etc/second.ini, "
                            "overlayConfigPath=") + kOverlay + ","));
    EXPECT_EQ(lines.back(), I("FeatureConfigStore is ready now."));
    EXPECT_FALSE(store.hasFenkFeature("a"));
    EXPECT_TRUE(store.hasFenkFeature("d"));
    EXPECT_EQ(store.getAllFenkFeature(),
              "c$fenk-support&d$fenk-support&e$fenk-support&f$fenk-support");

    // A third load that finds nothing leaves no layer of the earlier ones behind; the device
    // boots anew with the scheme switched off.
    device.boot({{"ro.fenk.xgm.activate", "false"}, {"ro.xgm.config.fenkdir", "/fb"}});
    EXPECT_TRUE(reload(store, "/vendor/etc/none.ini", "/oem/etc/none.ini"));
    for (Layer layer : {Layer::kBase, Layer::kOverlay, Layer::kXgm}) {
        EXPECT_FALSE(store.layer(layer).loaded());
        EXPECT_TRUE(store.layer(layer).map.isEmpty());
    }
    EXPECT_EQ(store.getAllFenkFeature(), "not exist mConfigMap");
}

// ---------------------------------------------------------------------------
// Where the base file comes from.

TEST(BaseLocation, SkuChoosesTheFileWhenItExistsAndFits) {
    struct Case {
        const char* name;
        std::string sku;
        bool skuFileWritten;
        bool skuFileUsed;
    };
    const Case cases[] = {
            {"sku file present", "pro", true, true},
            {"sku file absent", "pro", false, false},
            {"empty sku, candidate absent", "", false, false},
            {"empty sku, candidate present", "", true, true},
            {"63 characters fit the path buffer", std::string(63, 'k'), true, true},
            {"64 characters do not fit: treated as missing", std::string(64, 'k'), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDevice device;
        LogCapture log;
        device.boot({{"ro.boot.vendor.fenk.feature_sku", c.sku}});
        const std::string candidate = "/vendor/etc/fenk_config_" + c.sku + ".ini";
        if (c.skuFileWritten) device.write(candidate, "[from_sku]\n");
        device.write(kBase, "[from_default]\n");
        FeatureConfigStore store;

        FeatureConfigStore::LayerView base = store.layer(Layer::kBase);
        EXPECT_EQ(base.path.c_str(), c.skuFileUsed ? candidate : std::string(kBase));
        EXPECT_EQ(featuresOf(base.map), Lines{c.skuFileUsed ? "from_sku" : "from_default"});
        Lines lines = logged(log);
        EXPECT_TRUE(contains(lines, D("FeatureConfigStore SKU path is " + candidate)));
        EXPECT_EQ(contains(lines, E("parse " + candidate + " failed becuase the config file not exist")),
                  !c.skuFileUsed);
        // What tools ask is the load's own choice.
        EXPECT_EQ(android::skuConfigPath(c.sku), candidate);
        EXPECT_EQ(android::takesSkuConfig(candidate), c.skuFileUsed);
    }
}

// ---------------------------------------------------------------------------
// Where the xgm file comes from.

struct XgmCase {
    const char* name;
    Props props;     // besides "ro.fenk.xgm.activate" = "true"
    Lines files;     // device paths written with a one-section file
    std::string loaded;  // empty: no xgm file
    std::string pathRegion, pathFenk;
};

std::vector<XgmCase> xgmCases() {
    const std::string kSuffix = "/feature_config/fenk_config.ini";
    const std::string dir = "/" + std::string(90, 'd');  // the longest value a property holds
    const std::string fits = dir + std::string(61, 'r');  // 152 characters before the suffix
    const std::string tooLong = dir + std::string(62, 'r');
    return {
            {"region candidate",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm/"},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {"/xgm/eu" + kSuffix}, "/xgm/eu" + kSuffix, "/xgm/eu" + kSuffix, "/fb"},
            {"directory and region joined without a separator",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm"}},
             {"/xgmeu" + kSuffix, "/xgm/eu" + kSuffix}, "/xgmeu" + kSuffix, "/xgmeu" + kSuffix, ""},
            {"region wins over the fallback",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm/"},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {"/xgm/eu" + kSuffix, "/fb" + kSuffix}, "/xgm/eu" + kSuffix, "/xgm/eu" + kSuffix, "/fb"},
            {"only the fallback readable",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm/"},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {"/fb" + kSuffix}, "/fb" + kSuffix, "/xgm/eu" + kSuffix, "/fb" + kSuffix},
            {"empty region tries only the fallback",
             {{"ro.xgm.config.regiondir", "/xgm/"}, {"ro.xgm.config.fenkdir", "/fb"}},
             {"/xgm/" + kSuffix, "/fb" + kSuffix}, "/fb" + kSuffix, "/xgm/", "/fb" + kSuffix},
            {"empty region and no fallback",
             {{"ro.xgm.config.regiondir", "/xgm/"}}, {"/xgm/" + kSuffix}, "", "/xgm/", ""},
            {"no candidate readable",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm/"},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {}, "", "/xgm/eu" + kSuffix, "/fb" + kSuffix},
            {"152 characters of directory and region fit",
             {{"ro.product.country.region", std::string(61, 'r')}, {"ro.xgm.config.regiondir", dir}},
             {fits + kSuffix}, fits + kSuffix, fits + kSuffix, ""},
            {"153 characters do not fit: treated as missing",
             {{"ro.product.country.region", std::string(62, 'r')}, {"ro.xgm.config.regiondir", dir},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {tooLong + kSuffix, "/fb" + kSuffix}, "/fb" + kSuffix, tooLong, "/fb" + kSuffix},
    };
}

TEST(XgmLocation, CandidatesAndTheirLogLine) {
    for (const XgmCase& c : xgmCases()) {
        SCOPED_TRACE(c.name);
        HostDevice device;
        LogCapture log;
        Props props = c.props;
        props.emplace("ro.fenk.xgm.activate", "true");
        device.boot(props);
        for (const std::string& file : c.files) device.write(file, "[xf]\n");
        FeatureConfigStore store;

        FeatureConfigStore::LayerView xgm = store.layer(Layer::kXgm);
        EXPECT_EQ(xgm.path.c_str(), c.loaded);
        EXPECT_EQ(xgm.loaded(), !c.loaded.empty());
        EXPECT_EQ(featuresOf(xgm.map), c.loaded.empty() ? Lines{} : Lines{"xf"});
        EXPECT_EQ(android::pathRegion, c.pathRegion);
        EXPECT_EQ(android::pathFenk, c.pathFenk);

        Lines lines = logged(log);
        EXPECT_EQ(linesWith(lines, "getXgmConfigFileName"),
                  Lines{xgmReport(c.pathRegion, c.pathFenk)});
        EXPECT_EQ(contains(lines, kNoXgmLine), c.loaded.empty());
        // What tools ask is the load's own choice.
        auto region = c.props.find("ro.product.country.region");
        auto directory = c.props.find("ro.xgm.config.regiondir");
        if (region != c.props.end() && directory != c.props.end()) {
            std::string candidate = android::regionConfigPath(directory->second, region->second);
            EXPECT_EQ(android::takesXgmConfig(candidate), c.loaded == candidate);
        }
    }
}

TEST(XgmLocation, SwitchedOffReadsWritesAndLogsNothing) {
    for (const char* activate : {"", "false", "0", "maybe"}) {
        SCOPED_TRACE(activate);
        HostDevice device;
        LogCapture log;
        device.boot({{"ro.fenk.xgm.activate", activate},
                              {"ro.product.country.region", "eu"},
                              {"ro.xgm.config.regiondir", "/xgm/"},
                              {"ro.xgm.config.fenkdir", "/fb"}});
        device.write("/xgm/eu/feature_config/fenk_config.ini", "[xf]\n");
        device.write("/fb/feature_config/fenk_config.ini", "[xf]\n");
        strcpy(android::region, "untouched");
        strcpy(android::pathRegion, "untouched");
        strcpy(android::pathFenk, "untouched");
        FeatureConfigStore store;

        FeatureConfigStore::LayerView xgm = store.layer(Layer::kXgm);
        EXPECT_STREQ(xgm.path.c_str(), "");
        EXPECT_FALSE(xgm.exists);
        EXPECT_FALSE(xgm.parsed);
        EXPECT_STREQ(android::region, "untouched");
        EXPECT_STREQ(android::pathRegion, "untouched");
        EXPECT_STREQ(android::pathFenk, "untouched");
        Lines lines = logged(log);
        EXPECT_TRUE(linesWith(lines, "getXgmConfigFileName").empty());
        EXPECT_TRUE(contains(lines, kNoXgmLine));
        for (const auto& read : android::host::propertyReads()) {
            EXPECT_EQ(read.name.find("xgm.config"), std::string::npos) << read.name;
            EXPECT_NE(read.name, "ro.product.country.region");
        }
    }
}

// Runs the test inside dir and goes back to where it was when it ends.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& dir) : mPrevious(getcwd(nullptr, 0)) {
        if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
    }
    ~WorkingDirectory() {
        if (chdir(mPrevious) != 0) ADD_FAILURE() << "cannot go back to " << mPrevious;
        free(mPrevious);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    char* mPrevious;
};

TEST(XgmLocation, UnsetDirectoryGivesACandidateRelativeToTheWorkingDirectory) {
    HostDevice device;
    LogCapture log;
    device.boot({{"ro.fenk.xgm.activate", "true"}, {"ro.product.country.region", "eu"}});
    device.write("/eu/feature_config/fenk_config.ini", "[xf]\n");
    WorkingDirectory inRoot(device.root());
    FeatureConfigStore store;
    EXPECT_STREQ(store.layer(Layer::kXgm).path.c_str(), "eu/feature_config/fenk_config.ini");
    EXPECT_TRUE(store.layer(Layer::kXgm).loaded());
}

TEST(XgmLocation, StoreKeepsItsOwnCopyOfThePath) {
    HostDevice device;
    LogCapture log;
    bootWithFallbackXgm(device, "[xf]\n");
    FeatureConfigStore store;
    strcpy(android::pathFenk, "overwritten by a client");
    EXPECT_STREQ(store.layer(Layer::kXgm).path.c_str(), kFallbackXgm);
}

// ---------------------------------------------------------------------------
// Where the overlay file comes from. A detected OEM path stays for the rest of the process,
// so each case runs in a child process of its own.

struct OverlayCase {
    const char* name;
    Props props;  // exactly as given, blanks included
    std::string path;
    Lines detectLines;
};

// Builds a store for the case and exits with 0 when it matched; prints what did not.
[[noreturn]] void loadOverlayAndExit(const OverlayCase& c) {
    std::string wrong;
    {
        HostDevice device;
        LogCapture log;
        device.boot(c.props);
        device.write(c.path, "[oem]\n");
        FeatureConfigStore store;
        FeatureConfigStore::LayerView overlay = store.layer(Layer::kOverlay);
        if (overlay.path.c_str() != c.path) wrong += std::string("path ") + overlay.path.c_str() + "\n";
        if (!overlay.loaded()) wrong += "overlay not loaded\n";
        Lines detect = linesWith(logged(log), "FeatureConfigStore detect");
        if (detect != c.detectLines) wrong += "detect lines " + ::testing::PrintToString(detect) + "\n";
        // What tools ask is the load's own choice.
        auto allInOne = c.props.find("ro.fenk.oem.all.in.one.support");
        auto oem = c.props.find("ro.boot.oem_name");
        bool perOem = allInOne != c.props.end() && android::isOemAllInOne(allInOne->second);
        if (perOem != (c.path != kOverlay)) wrong += "isOemAllInOne disagrees\n";
        if (perOem && android::oemConfigPath(oem == c.props.end() ? "" : oem->second) != c.path) {
            wrong += "oemConfigPath disagrees\n";
        }
    }
    fputs(wrong.c_str(), stderr);
    exit(wrong.empty() ? 0 : 1);
}

TEST(OverlayLocationDeathTest, OnlyExactlyYesSelectsThePerOemPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Lines none;
    const OverlayCase cases[] = {
            {"yes", {{"ro.fenk.oem.all.in.one.support", "yes"}, {"ro.boot.oem_name", "acme"}},
             "/oem/acme/etc/fenk_config.ini",
             {D("FeatureConfigStore detect oem all in one"), D("FeatureConfigStore detect oem acme"),
              D("FeatureConfigStore detect new oem path /oem/acme/etc/fenk_config.ini")}},
            {"yes with an empty OEM name", {{"ro.fenk.oem.all.in.one.support", "yes"}},
             "/oem//etc/fenk_config.ini",
             {D("FeatureConfigStore detect oem all in one"), D("FeatureConfigStore detect oem "),
              D("FeatureConfigStore detect new oem path /oem//etc/fenk_config.ini")}},
            {"YES", {{"ro.fenk.oem.all.in.one.support", "YES"}, {"ro.boot.oem_name", "acme"}},
             kOverlay, none},
            {"yes and a blank", {{"ro.fenk.oem.all.in.one.support", "yes "}, {"ro.boot.oem_name", "acme"}},
             kOverlay, none},
            {"a blank and yes", {{"ro.fenk.oem.all.in.one.support", " yes"}, {"ro.boot.oem_name", "acme"}},
             kOverlay, none},
            {"unset", {{"ro.boot.oem_name", "acme"}}, kOverlay, none},
    };
    for (const OverlayCase& c : cases) {
        EXPECT_EXIT(loadOverlayAndExit(c), ::testing::ExitedWithCode(0), "") << c.name;
    }
}

TEST(OverlayLocationDeathTest, DetectedPathStaysForLaterStoresInTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
            {
                std::string path;
                {
                    HostDevice device;
                    LogCapture log;
                    device.boot({{"ro.fenk.oem.all.in.one.support", "yes"},
                                 {"ro.boot.oem_name", "acme"}});
                    FeatureConfigStore detecting;
                }
                {
                    HostDevice device;
                    LogCapture log;
                    FeatureConfigStore later;
                    path = later.layer(Layer::kOverlay).path.c_str();
                }
                fprintf(stderr, "later overlay path %s\n", path.c_str());
                exit(0);
            },
            ::testing::ExitedWithCode(0), "later overlay path /oem/acme/etc/fenk_config.ini\n");
}

// ---------------------------------------------------------------------------
// Files the loading process may not read, as a device's native processes meet them.

// Runs work on a thread of its own that has given up the capabilities that override file
// modes, for good (access() checks the permitted ones): as root it reads files as any user
// does. Returns false, running nothing, when a file of mode 000 in dir is still readable there.
bool runWithoutFileOverride(const std::string& dir, const std::function<void()>& work) {
    bool ran = false;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2] = {};
        if (syscall(SYS_capget, &header, caps) != 0) return;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            caps[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
            caps[CAP_TO_INDEX(cap)].permitted &= ~CAP_TO_MASK(cap);
            caps[CAP_TO_INDEX(cap)].inheritable &= ~CAP_TO_MASK(cap);
        }
        if (syscall(SYS_capset, &header, caps) != 0) return;
        std::string probe = dir + "/mode-000";
        int made = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
        if (made < 0) return;
        close(made);
        int fd = open(probe.c_str(), O_RDONLY | O_CLOEXEC);
        bool readable = fd >= 0 || access(probe.c_str(), R_OK) == 0;
        if (fd >= 0) close(fd);
        unlink(probe.c_str());
        if (readable) return;
        work();
        ran = true;
    });
    thread.join();
    return ran;
}

TEST(Permissions, WhatTheLoadCannotReadLoadsNothing) {
    const std::string xgmFile = "/xgm/eu/feature_config/fenk_config.ini";
    const std::string fallback = "/fb/feature_config/fenk_config.ini";
    struct Case {
        const char* name;
        std::vector<std::string> unreadable;  // device paths made mode 000
        bool baseExists;
        bool baseParsed;
        std::string xgm;  // the xgm layer's path; "" when none
    };
    const Case cases[] = {
            {"everything readable", {}, true, true, xgmFile},
            // The base file is only tested for being there; the reader then cannot open it.
            {"an unreadable base file", {kBase}, true, false, xgmFile},
            // A directory that cannot be searched hides what is in it.
            {"an unsearchable directory", {"/vendor/etc"}, false, false, xgmFile},
            // The xgm candidates are tested for being readable.
            {"an unreadable region file", {xgmFile}, true, true, fallback},
            {"both xgm files unreadable", {xgmFile, fallback}, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDevice device;
        LogCapture log;
        device.boot({{"ro.fenk.xgm.activate", "true"},
                     {"ro.product.country.region", "eu"},
                     {"ro.xgm.config.regiondir", "/xgm/"},
                     {"ro.xgm.config.fenkdir", "/fb"}});
        for (const std::string& file : {std::string(kBase), xgmFile, fallback}) {
            device.write(file, "[f]\n");
        }
        for (const std::string& path : c.unreadable) {
            ASSERT_EQ(chmod((device.root() + path).c_str(), 0), 0) << path;
        }
        std::unique_ptr<FeatureConfigStore> store;
        bool ran = runWithoutFileOverride(device.root(), [&] { store = std::make_unique<FeatureConfigStore>(); });
        for (const std::string& path : c.unreadable) chmod((device.root() + path).c_str(), 0700);
        if (!ran) {
            GTEST_SKIP() << "cannot read files as a user does: the capabilities that override "
                            "file modes cannot be given up";
        }

        FeatureConfigStore::LayerView base = store->layer(Layer::kBase);
        EXPECT_EQ(base.exists, c.baseExists);
        EXPECT_EQ(base.parsed, c.baseParsed);
        Lines lines = logged(log);
        EXPECT_EQ(contains(lines, E(std::string("parseConfig ") + kBase +
                                    " failed becuase the config file not exist")),
                  !c.baseExists);
        EXPECT_EQ(contains(lines, E(std::string("FenkConfigStore parseConfig ") + kBase + " failed")),
                  !c.baseParsed);
        FeatureConfigStore::LayerView xgm = store->layer(Layer::kXgm);
        EXPECT_EQ(xgm.path.c_str(), c.xgm);
        EXPECT_EQ(xgm.loaded(), !c.xgm.empty());
        EXPECT_EQ(contains(lines, kNoXgmLine), c.xgm.empty());
        EXPECT_EQ(store->hasFenkFeature("f"), c.baseParsed || !c.xgm.empty());
    }
}

}  // namespace
