// The host services that the store builds on: system properties with the platform's
// rules, and the log's sink and filter.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <android-base/properties.h>
#include <cutils/properties.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <log/log.h>

namespace {

// Every property test starts from an empty store and leaves one behind.
class Properties : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so this device's destructor runs after each
    // one, and that is what empties the store. Its root also holds the files that some tests load.
    android::host::HostDevice device;
};

TEST_F(Properties, GetTruncatesTo91BytesAndNeverWritesPastTheBuffer) {
    const std::string longValue(100, 'v');
    ASSERT_EQ(property_set("ro.test.long", longValue.c_str()), 0);  // "ro." takes long values

    // Eight bytes more than property_get may fill, painted with 'X' first, so that a write past
    // PROPERTY_VALUE_MAX shows in the first extra byte.
    char buffer[PROPERTY_VALUE_MAX + 8];
    memset(buffer, 'X', sizeof(buffer));
    // The result is the length after the cut: 91 of the 100 characters, which leaves the last of
    // the 92 bytes for the NUL.
    EXPECT_EQ(property_get("ro.test.long", buffer, ""), PROPERTY_VALUE_MAX - 1);
    EXPECT_EQ(std::string(buffer), longValue.substr(0, PROPERTY_VALUE_MAX - 1));
    EXPECT_EQ(buffer[PROPERTY_VALUE_MAX], 'X');

    // A long default is cut the same way.
    memset(buffer, 'X', sizeof(buffer));
    EXPECT_EQ(property_get("unset.name", buffer, longValue.c_str()), PROPERTY_VALUE_MAX - 1);
    // The cut default is terminated inside the buffer too, in its last permitted byte.
    EXPECT_EQ(buffer[PROPERTY_VALUE_MAX - 1], '\0');
    EXPECT_EQ(buffer[PROPERTY_VALUE_MAX], 'X');
}

TEST_F(Properties, GetGivesTheDefaultWhenUnsetOrEmpty) {
    // Setting an empty value succeeds, yet the reads below treat the name as if it were unset and
    // give the default.
    ASSERT_EQ(property_set("vendor.test.empty", ""), 0);
    ASSERT_EQ(property_set("vendor.test.set", "value"), 0);
    struct Case {
        const char* name;
        const char* defaultValue;
        const char* expected;
    };
    const Case cases[] = {
            {"vendor.test.unset", "dflt", "dflt"},
            {"vendor.test.empty", "dflt", "dflt"},
            {"vendor.test.unset", nullptr, ""},
            {"vendor.test.set", "dflt", "value"},
    };
    for (const Case& c : cases) {
        char buffer[PROPERTY_VALUE_MAX];
        int length = property_get(c.name, buffer, c.defaultValue);
        EXPECT_STREQ(buffer, c.expected) << c.name;
        // The length is that of the text put in the buffer, wherever it came from: 4 for the
        // default "dflt", 5 for the stored "value", 0 for a null default.
        EXPECT_EQ(length, static_cast<int>(strlen(c.expected))) << c.name;
        // GetProperty takes its default as a std::string, which cannot be built from a null
        // pointer. The null row therefore passes an empty default, which gives the same expected
        // text.
        EXPECT_EQ(android::base::GetProperty(c.name, c.defaultValue ? c.defaultValue : ""),
                  c.expected)
                << c.name;
    }
}

TEST_F(Properties, GetBoolKnowsTheTenWordsAndOtherwiseGivesTheDefault) {
    struct Case {
        const char* value;  // nullptr: not set
        // The two results belong together. A word that is recognised gives the same in both
        // columns, while 0 followed by 1 means that the default came through. With one column
        // alone, a recognised "no" would look the same as an ignored word with default 0.
        int8_t whenDefault0;
        int8_t whenDefault1;
    };
    const Case cases[] = {
            {"1", 1, 1},     {"y", 1, 1},     {"yes", 1, 1},  {"on", 1, 1},   {"true", 1, 1},
            {"0", 0, 0},     {"n", 0, 0},     {"no", 0, 0},   {"off", 0, 0},  {"false", 0, 0},
            {"YES", 0, 1},   {"True", 0, 1},  {" yes", 0, 1}, {"yes ", 0, 1}, {"2", 0, 1},
            {"", 0, 1},      {nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        // Without this the last row, which sets nothing, would read what the row before it left in
        // the store.
        android::host::clearProperties();
        if (c.value != nullptr) {
            ASSERT_EQ(property_set("vendor.test.bool", c.value), 0);
        }
        // The quotes make a leading or trailing space visible in the failure message, and tell an
        // empty value from an unset one.
        std::string shown = c.value ? std::string("\"") + c.value + "\"" : "unset";
        EXPECT_EQ(property_get_bool("vendor.test.bool", 0), c.whenDefault0) << shown;
        EXPECT_EQ(property_get_bool("vendor.test.bool", 1), c.whenDefault1) << shown;
    }
}

TEST_F(Properties, SetAcceptsOnlyLegalNames) {
    struct Case {
        const char* name;
        bool legal;
    };
    // Between them the legal rows use letters, digits and the marks - _ : @ and the dot. A dot may
    // only stand between other characters: it is refused at the start, at the end and doubled. The
    // bare "ro." is refused as well, and it too ends in a dot.
    const Case cases[] = {
            {"vendor.a-b_c:d@e.9", true},
            {"ro.vendor.camera:fenk-support", true},
            {"x", true},
            {"", false},
            {nullptr, false},
            {".lead", false},
            {"trail.", false},
            {"two..dots", false},
            {"with space", false},
            {"with/slash", false},
            {"per%cent", false},
            {"ro.", false},
    };
    for (const Case& c : cases) {
        const char* shown = c.name ? c.name : "(null)";
        int result = property_set(c.name, "v");
        if (c.legal) {
            EXPECT_EQ(result, 0) << shown;
            // at() throws for a name that is not in the map, so a result of 0 without a stored
            // value fails the test too.
            EXPECT_EQ(android::host::properties().at(c.name), "v") << shown;
        } else {
            // Only the sign is checked here, because a caller tells failure by a negative result
            // and not by one fixed number.
            EXPECT_LT(result, 0) << shown;
        }
    }
    // Only the legal names were stored.
    EXPECT_EQ(android::host::properties().size(), 3u);
}

TEST_F(Properties, SetLimitsValueLengthOutsideReadOnlyNames) {
    // 91 and 92 characters. The limit counts the terminating NUL, so a value of PROPERTY_VALUE_MAX
    // characters is one too long.
    const std::string fits(PROPERTY_VALUE_MAX - 1, 'a');
    const std::string tooLong(PROPERTY_VALUE_MAX, 'a');
    EXPECT_EQ(property_set("vendor.test.v", fits.c_str()), 0);
    EXPECT_LT(property_set("vendor.test.v", tooLong.c_str()), 0);
    EXPECT_EQ(android::host::properties().at("vendor.test.v"), fits);  // the failed write changed nothing
    // The "ro." prefix lifts the limit on what is stored. A read with property_get still cuts such
    // a value to 91 characters.
    EXPECT_EQ(property_set("ro.test.v", std::string(500, 'r').c_str()), 0);
}

TEST_F(Properties, ReadOnlyNamesAreWriteOnce) {
    EXPECT_EQ(property_set("ro.test.once", "first"), 0);
    EXPECT_LT(property_set("ro.test.once", "second"), 0);
    EXPECT_LT(property_set("ro.test.once", "first"), 0);  // even the same value
    EXPECT_EQ(android::host::properties().at("ro.test.once"), "first");

    // Only the exact "ro." prefix makes a name read-only.
    for (const char* name : {"vendor.test.again", "RO.test.again", "ro_test.again", "rotest"}) {
        EXPECT_EQ(property_set(name, "1"), 0) << name;
        // The second write is the one that decides: a first write succeeds for a read-only name as
        // well.
        EXPECT_EQ(property_set(name, "2"), 0) << name;
    }

    // A property loaded from the boot files is already set.
    device.write("/build.prop", "ro.test.booted=yes\n");
    ASSERT_TRUE(android::host::loadProperties(device.root() + "/build.prop", nullptr));
    // This is the first property_set for the name, and it is refused all the same. The write-once
    // rule depends on whether the store holds the name, not on how it got there.
    EXPECT_LT(property_set("ro.test.booted", "no"), 0);
}

TEST_F(Properties, EveryWriteIsRecordedWithItsResult) {
    property_set("ro.test.w", "1");
    property_set("ro.test.w", "2");
    property_set("bad name", "3");
    property_set("vendor.test.empty", "");
    // setProperty changes the store directly and adds nothing to the write record, so a test can
    // stage a property without it being taken for a write of the code under test.
    android::host::setProperty("vendor.test.direct", "not the library's write");
    // Refused writes are listed as well, in the order of the calls and each with its result. "bad
    // name" appears here although it never reaches the store, and the empty value leaves nothing
    // between '=' and the arrow.
    EXPECT_EQ(device.propertyWriteLines(),
              (std::vector<std::string>{"ro.test.w=1 -> 0", "ro.test.w=2 -> -1", "bad name=3 -> -1",
                                        "vendor.test.empty= -> 0"}));
}

TEST_F(Properties, FailPropertySetInjectsTheErrorUntilLifted) {
    android::host::failPropertySet("vendor.test.f", -13);
    // The injected number comes back exactly as given, and the value must not be stored on the
    // way.
    EXPECT_EQ(property_set("vendor.test.f", "1"), -13);
    EXPECT_EQ(android::host::properties().count("vendor.test.f"), 0u);
    EXPECT_EQ(property_set("vendor.test.other", "1"), 0);  // only that name fails

    // An error of 0 lifts the injection for this name.
    android::host::failPropertySet("vendor.test.f", 0);
    EXPECT_EQ(property_set("vendor.test.f", "1"), 0);
    EXPECT_EQ(android::host::properties().at("vendor.test.f"), "1");

    // Any number other than 0 would do here: if clearing left the injection in place, the next
    // property_set would return 5 instead of 0.
    android::host::failPropertySet("vendor.test.f", 5);
    android::host::clearProperties();  // clearing lifts it too
    EXPECT_EQ(property_set("vendor.test.f", "1"), 0);
}

TEST_F(Properties, ReadsAreRecordedWithTheValueFound) {
    ASSERT_EQ(property_set("vendor.test.r", "v"), 0);
    char buffer[PROPERTY_VALUE_MAX];
    property_get("vendor.test.r", buffer, "d");
    // The caller gets its default of 1, but the record shows an empty value for this name, because
    // a read is recorded with what the store held and not with what was returned.
    property_get_bool("vendor.test.unset", 1);
    // Reads through android-base land in the same record as those through cutils, in the order of
    // the calls.
    android::base::GetProperty("vendor.test.r", "");
    std::vector<std::string> reads;
    for (const auto& r : android::host::propertyReads()) reads.push_back(r.name + "=" + r.value);
    EXPECT_EQ(reads, (std::vector<std::string>{"vendor.test.r=v", "vendor.test.unset=",
                                               "vendor.test.r=v"}));
}

class LoadProperties : public Properties {
protected:
    // Writes content to the file and loads it.
    bool load(const std::string& content, std::string* error) {
        // The same file is replaced on each call, so one test can load several contents in turn.
        // The write takes the device path, while loadProperties is given the full host path in
        // mFile.
        device.write("/load.props", content);
        return android::host::loadProperties(mFile, error);
    }
    // May use device because the base class, and with it the device, is constructed before this
    // member.
    const std::string mFile = device.root() + "/load.props";
};

// The rules are the property file reader's (PropertyFilesTest has each of them); these cases
// show that loadProperties reads with it and sets what it read.
TEST_F(LoadProperties, ReadsEitherFormWithCommentsAndLaterLinesWin) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        // Only labels failures. The loader is not told the form and has to recognise it from the
        // content.
        const char* form;
        const char* content;
        Map properties;
    };
    // In the first form spaces around name and value are trimmed, and the value starts after the
    // first '=', so "ro.eq=a=b" gives "a=b". In the second the text between the brackets is kept
    // as it is, with its spaces and even a line break.
    const Case cases[] = {
            {"build.prop",
             "# build.prop style\n"
             "ro.a=1\n"
             "  ro.spaced  =  two words  \n"
             "\n"
             "ro.dup=first\n"
             "   # an indented comment\n"
             "no equals sign, skipped\n"
             "ro.eq=a=b\n"
             "ro.cr=crlf\r\n"
             "ro.dup=second\n",
             {{"ro.a", "1"}, {"ro.spaced", "two words"}, {"ro.dup", "second"}, {"ro.eq", "a=b"},
              {"ro.cr", "crlf"}}},
            {"getprop",
             "[ro.b]: [getprop style]\n"
             "[ro.keep]: [ padded ]\n"
             "[ro.dup]: [first]\n"
             "[ro.lines]: [one\n"
             "two]\n"
             "[ro.dup]: [second]\n",
             {{"ro.b", "getprop style"}, {"ro.keep", " padded "}, {"ro.dup", "second"},
              {"ro.lines", "one\ntwo"}}},
    };
    for (const Case& c : cases) {
        // ro.dup is in both rows and is write-once, so without clearing the store the second load
        // would be refused.
        android::host::clearProperties();
        std::string error;
        EXPECT_TRUE(load(c.content, &error)) << c.form << ": " << error;
        // ro.dup stands twice in each content and still loads, although a second property_set of
        // an "ro." name is refused. Duplicates must therefore be settled before the store sees
        // them.
        EXPECT_EQ(android::host::properties(), c.properties) << c.form;
    }
}

TEST_F(LoadProperties, StopsAtAnUnreadableLineKeepingTheLinesBefore) {
    struct Case {
        const char* content;
        std::string error;  // after the file's name
    };
    const Case cases[] = {
            {"ro.before=1\n=value without name\nro.after=2\n",
             ":2: no legal property name: '=value without name'"},
            {"ro.before=1\nro bad=x\nro.after=2\n", ":2: no legal property name: 'ro bad=x'"},
            {"[ro.before]: [1]\n[ro.x]: [unclosed\n[ro.after]: [2]\n",
             ":2: the value has no closing ']': '[ro.x]: [unclosed'"},
    };
    for (const Case& c : cases) {
        android::host::clearProperties();
        std::string error;
        EXPECT_FALSE(load(c.content, &error)) << c.content;
        // The whole text is compared: the file as it was passed in, then the number of the bad
        // line, the reason and the line itself in quotes.
        EXPECT_EQ(error, mFile + c.error) << c.content;
        // A false result does not mean an untouched store: ro.before stands before the bad line
        // and is set, while ro.after is never reached.
        EXPECT_EQ(android::host::properties(),
                  (std::map<std::string, std::string>{{"ro.before", "1"}}))
                << c.content;
    }
}

TEST_F(LoadProperties, SetsWithThePropertyServicesChecks) {
    // A value longer than a property that is not ro. holds is refused; the others are set.
    std::string error;
    EXPECT_FALSE(load("ro.ok=1\nvendor.long=" + std::string(PROPERTY_VALUE_MAX, 'v') + "\n", &error));
    // Position 0 means that the message begins with this text. What follows the name is left open.
    EXPECT_EQ(error.find(mFile + ":2: the property service refuses vendor.long"), 0u) << error;
    EXPECT_EQ(android::host::properties(), (std::map<std::string, std::string>{{"ro.ok", "1"}}));
    // A read-only property already set stays as it was.
    EXPECT_FALSE(load("ro.ok=2\n", &error));
    // The store is deliberately not cleared between the two loads, because the refusal depends on
    // ro.ok still being there from the first.
    EXPECT_EQ(android::host::properties().at("ro.ok"), "1");
}

TEST_F(LoadProperties, ReportsAFileThatCannotBeRead) {
    std::string error;
    EXPECT_FALSE(android::host::loadProperties(mFile + ".missing", &error));
    EXPECT_NE(error.find(mFile + ".missing: cannot read"), std::string::npos) << error;
    EXPECT_FALSE(android::host::loadProperties(mFile + ".missing", nullptr));  // error is optional
}

TEST(LogSink, GetsEveryLineWhateverTheFilter) {
    std::vector<std::string> lines;
    android::host::setLogSink([&](int priority, const char* tag, const char* message) {
        lines.push_back(std::to_string(priority) + " " + tag + " " + message);
    });
    __android_log_print(ANDROID_LOG_VERBOSE, "T", "v %d", 1);
    __android_log_print(ANDROID_LOG_ERROR, nullptr, "e %s", "x");
    // An empty function removes the sink. This has to happen before lines goes out of scope, since
    // the lambda holds a reference to it.
    android::host::setLogSink({});
    // 2 and 6 are the numbers of VERBOSE and ERROR. The null tag reaches the sink as an empty
    // string, which is why two spaces follow the 6; the sink may append the tag without checking
    // it.
    EXPECT_EQ(lines, (std::vector<std::string>{"2 T v 1", "6  e x"}));
}

TEST(LogSink, GetsNothingBelowItsPriority) {
    std::vector<std::string> lines;
    android::host::setLogSink(
            [&](int priority, const char*, const char* message) {
                lines.push_back(std::to_string(priority) + " " + message);
            },
            ANDROID_LOG_INFO);
    __android_log_print(ANDROID_LOG_DEBUG, "T", "d");
    __android_log_print(ANDROID_LOG_INFO, "T", "i");
    __android_log_print(ANDROID_LOG_ERROR, "T", "e");
    android::host::setLogSink({});
    // The lowest priority is itself let through: INFO (4) arrives, while DEBUG (3), one below it,
    // does not.
    EXPECT_EQ(lines, (std::vector<std::string>{"4 i", "6 e"}));
}

// The ANDROID_LOG_TAGS filter is read once, on the first line logged to stderr, so each
// case runs in a fresh child process.
struct FilterProbe {
    int priority;
    const char* tag;
    bool written;
};
struct FilterCase {
    const char* tags;  // nullptr: ANDROID_LOG_TAGS unset
    std::vector<FilterProbe> probes;
};

// Runs in the child process of a death test. It sets the filter before the first line is logged,
// as a later change would not be seen, then logs each probe and compares. The outcome travels back
// as the exit code: 0 when every probe went as expected, 1 otherwise, with each mismatch described
// on stderr.
[[noreturn]] void logProbesAndExit(const FilterCase& c) {
    if (c.tags != nullptr) {
        // The 1 overwrites a value inherited from the environment, so the case does not depend on
        // the shell that runs the tests.
        setenv("ANDROID_LOG_TAGS", c.tags, 1);
    } else {
        unsetenv("ANDROID_LOG_TAGS");
    }
    int wrong = 0;
    for (const FilterProbe& p : c.probes) {
        int n = __android_log_print(p.priority, p.tag, "probe %d %s", p.priority, p.tag);
        // The return value tells what happened to the line: above 0 when it was written, otherwise
        // dropped.
        if ((n > 0) != p.written) {
            fprintf(stderr, "probe %d %s: expected %s\n", p.priority, p.tag,
                    p.written ? "written" : "dropped");
            ++wrong;
        }
    }
    exit(wrong == 0 ? 0 : 1);
}

TEST(LogFilterDeathTest, AndroidLogTagsChoosesWhatReachesStderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no filter set, INFO and above are written. In "Keep:i *:s" the entry for the tag goes
    // before the one for '*', and 's' silences every other tag, even at FATAL. In the last row
    // "*:w" is the only valid entry, so Tag is written from WARN up and its INFO line is dropped.
    const FilterCase cases[] = {
            {nullptr,
             {{ANDROID_LOG_DEBUG, "T", false}, {ANDROID_LOG_INFO, "T", true}}},
            {"*:d",
             {{ANDROID_LOG_VERBOSE, "T", false}, {ANDROID_LOG_DEBUG, "T", true}}},
            {"Keep:i *:s",
             {{ANDROID_LOG_INFO, "Keep", true},
              {ANDROID_LOG_DEBUG, "Keep", false},
              {ANDROID_LOG_FATAL, "Other", false}}},
            {"*:e",
             {{ANDROID_LOG_WARN, "T", false}, {ANDROID_LOG_ERROR, "T", true}}},
            // Entries that are not "tag:letter" are ignored; the valid one still applies.
            {"bogus :d Tag: Tag:dd Tag:x *:w",
             {{ANDROID_LOG_INFO, "Tag", false}, {ANDROID_LOG_WARN, "Tag", true}}},
    };
    for (const FilterCase& c : cases) {
        // The empty pattern matches whatever the child writes, so the exit code alone decides.
        EXPECT_EXIT(logProbesAndExit(c), ::testing::ExitedWithCode(0), "")
                << "ANDROID_LOG_TAGS=" << (c.tags ? c.tags : "(unset)");
    }
}

TEST(LogFilterDeathTest, WrittenLinesHaveThePriorityLetterAndTag) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The filter "*:v" is needed for the DEBUG line, which would be dropped with no filter set. A
    // null tag is written as an empty one, leaving "E/: " before the message.
    EXPECT_EXIT(
            {
                setenv("ANDROID_LOG_TAGS", "*:v", 1);
                __android_log_print(ANDROID_LOG_DEBUG, "Tag", "value=%d", 7);
                __android_log_print(ANDROID_LOG_ERROR, nullptr, "no tag");
                exit(0);
            },
            ::testing::ExitedWithCode(0), "D/Tag: value=7\nE/: no tag\n");
}

}  // namespace
