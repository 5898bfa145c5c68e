// parseConfig on its own: how one INI file becomes one layer, what it logs and publishes.
// Every store built here is an independent load against its own device tree.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/LogCapture.h>

#include "LoadLines.h"

namespace {

using namespace loadtest;

// Runs parseConfig on one file and keeps what it gives back: the flags, the section count, the map
// and the reader's dictionary. The map and dictionary belong to the fixture and not to the store,
// so a test sees one file's effect without the store's own layers. The device and the log are
// declared before the store because building the store runs a load; SetUp then clears the log and
// boots the device again, so that load leaves no trace in what a test compares. A test calls
// parse() as often as it likes, and the last dictionary is freed in TearDown.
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
        // Cleared after freeing, so that TearDown after a parse that gave no dictionary doesn't
        // free the old one twice.
        dict = nullptr;
    }

    // Parses content (or no file at all) from kPath into a fresh map. The flags start out
    // opposite to every outcome so that each one shows it was written.
    Outcome parse(const char* content) {
        // parseConfig stores a new pointer in dict, so the one from the parse before has to be
        // released first or it would leak.
        freeDict();
        map = LayerMap(AttributeMap(String8()));
        // Null content just skips the write. A file left by an earlier parse isn't removed, which
        // is why the missing-file case stands first in its table.
        if (content != nullptr) device.write(kPath, content);
        Outcome o{false, true, true, 99};
        // The call takes parsed before exists, while Outcome lists exists first. Both are bool
        // references, so swapping them would compile and quietly mix up the two answers.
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

// The result is stricter than the parsed flag: a file that is empty or holds just comments is
// parsed without error but gives no section, so the result is false.
TEST_F(ParseConfig, OutcomeOfEachKindOfFile) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        Outcome expected;
        bool dictKept;
        Lines log;
    };
    const std::string path = kPath;
    // In the rejected file one line without an equals sign costs the whole file: section a, which
    // stands before it, isn't stored either. In the last case keyNum counts the keys in the file,
    // so b logs 0 even though it then gets a support attribute.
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
        // The dictionary is kept whenever the file was parsed, even if the result is false, so a
        // caller must free it by the pointer and not by the result.
        EXPECT_EQ(dict != nullptr, c.dictKept);
        EXPECT_EQ(lines(), c.log);
        // Holds because the section names in these files differ; a map entry stands for a name.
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
    // Just the exact texts "0" and "1" are kept and everything else becomes "1". The value 10
    // shows that the whole text is compared and not its first character.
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
        // Attributes are stored under the full "section:key" name, so the feature's name is part
        // of the key.
        EXPECT_TRUE(contains(attrs, std::string("cam:fenk-support=") + c.stored))
                << ::testing::PrintToString(attrs);
        // The line is logged for a bad value as well as for a missing key, and its absence shows
        // that the file's own value was kept.
        EXPECT_EQ(contains(lines(), D("add default attribute key=cam:fenk-support,value=1")),
                  c.defaulted);
    }
}

TEST_F(ParseConfig, NamesAreStoredInLowerCaseAndValuesAsWritten) {
    ASSERT_TRUE(parse("[Camera_HDR]\nFenk-Support = 1\nMax_Size = Big Value\n").result);
    EXPECT_EQ(featuresOf(map), Lines{"camera_hdr"});
    // Section and key names are folded, while "Big Value" keeps its capitals and its inner blank.
    // No default is added, as the mixed-case Fenk-Support already counts as the support key.
    EXPECT_EQ(attributesOf(map, "camera_hdr"),
              (Lines{"camera_hdr:fenk-support=1", "camera_hdr:max_size=Big Value"}));
    EXPECT_TRUE(contains(lines(), D("parse fenk feature section=camera_hdr,keyNum=2,sectionNum=1,i=0")));
}

// No keys means keyNum=0, so the support attribute comes from the default step alone. The section
// still becomes a feature.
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
    // From here on the property and the map disagree: the property says "yes", the map says "1".
    EXPECT_EQ(android::host::properties().at("ro.vendor.boot_anim:fenk-support"), "yes");
    EXPECT_EQ(attributesOf(map, "boot_anim"),
              (Lines{"boot_anim:fenk-support=1", "boot_anim:is_support_zygote=1", "boot_anim:speed=3"}));
    // The keys are logged before the zygote flag is acted on, so the first property is written
    // once the whole section has been read. The default for the support value comes last.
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

// The property named after the feature is 1 even though the feature is disabled; the 0 shows in
// its fenk-support property. As 0 is a legal value, there is no fourth write to correct it.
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
        // Booting again empties the record of property writes, so a write seen below belongs to
        // this line alone.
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
    // The entry a:b has no value and is stored as an empty text, just like the key "empty", which
    // has nothing after its equals sign. The key y comes out as a:b:y.
    EXPECT_EQ(attributesOf(map, "a"), (Lines{"a:b=", "a:b:y=2", "a:empty=", "a:fenk-support=1",
                                             "a:is_support_zygote=1", "a:pct=%s%n"}));
    EXPECT_TRUE(contains(lines(), D("fenk feature section key=a:b,value=")));
    EXPECT_TRUE(contains(device.propertyWriteLines(), "ro.vendor.a:b= -> 0"));
    // The value looks like a format string. It has to pass through logging and publishing as plain
    // data; used as a format, %s and %n would reach for arguments that aren't there.
    EXPECT_TRUE(contains(device.propertyWriteLines(), "ro.vendor.a:pct=%s%n -> 0"));
}

// Both files go into one map. Features that the second file doesn't name stay, so a caller that
// wants a fresh layer must empty the map itself.
TEST_F(ParseConfig, AddsToTheMapWithoutEmptyingIt) {
    dictionary* first = nullptr;
    dictionary* second = nullptr;
    bool parsed = false, exists = false;
    int32_t sections = 0;
    device.write("/vendor/etc/one.ini", "[a]\n[b]\nfenk-support = 0\n");
    device.write("/vendor/etc/two.ini", "[b]\nx = 1\n[c]\n");
    ASSERT_TRUE(store.parseConfig("/vendor/etc/one.ini", first, map, parsed, exists, sections));
    ASSERT_TRUE(store.parseConfig("/vendor/etc/two.ini", second, map, parsed, exists, sections));
    // The count is that of the last file, b and c, and not the three features now in the map.
    EXPECT_EQ(sections, 2);
    EXPECT_EQ(featuresOf(map), (Lines{"a", "b", "c"}));
    // The first file had b disabled. The second file's b has no support key, so it gets the
    // default 1, and nothing of the old entry is carried over.
    EXPECT_EQ(attributesOf(map, "b"), (Lines{"b:fenk-support=1", "b:x=1"}));  // replaced whole
    // These two dictionaries aren't the fixture's own, so TearDown wouldn't free them.
    iniparser_freedict(first);
    iniparser_freedict(second);
}

}  // namespace
