// The behaviour of the host platform stand-in that the store builds on: strings,
// keyed vectors, the mutex, system properties and the log filter.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <android-base/properties.h>
#include <cutils/properties.h>
#include <hostplatform/HostPlatform.h>
#include <log/log.h>
#include <utils/KeyedVector.h>
#include <utils/Mutex.h>
#include <utils/String8.h>

namespace {

using android::String8;

// With a null pointer the length must be ignored: copying the 5 bytes asked for would read through
// null.
TEST(String8, NullPointerGivesEmpty) {
    EXPECT_TRUE(String8(nullptr).isEmpty());
    EXPECT_TRUE(String8(nullptr, 5).isEmpty());
    EXPECT_STREQ(String8(nullptr).c_str(), "");
}

TEST(String8, PointerAndLengthCopiesExactlyThatMany) {
    EXPECT_STREQ(String8("abcdef", 3).c_str(), "abc");
    EXPECT_EQ(String8("abcdef", 0).length(), 0u);
    // An inner NUL is kept in the size but ends the text that compares.
    String8 inner("ab\0cd", 5);
    // All 5 bytes are stored, but comparing stops at the NUL after "ab". Two strings can thus be
    // equal while their lengths differ.
    EXPECT_EQ(inner.length(), 5u);
    EXPECT_TRUE(inner == String8("ab"));
}

TEST(String8, OrdersLikeStrcmp) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    // The first differing byte decides. In "camera:max" and "camera_hdr" that is ':' (58) against
    // '_' (95). In the last pair it is 'z' (122) against 0xc3, which is 195 unsigned but would be
    // negative, and sort first, as a signed char.
    const Case cases[] = {
            {"", "a"},
            {"ab", "abc"},
            {"B", "a"},                 // upper case sorts before lower case
            {"camera:max", "camera_hdr"},  // ':' before '_', as the listing relies on
            {"z", "\xc3\xa9"},          // bytes compare unsigned: UTF-8 after ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
        String8 lower(c.lower);
        String8 higher(c.higher);
        // compare() and the operators are checked on the same pair, so they can't drift apart; the
        // sorted vectors rely on one consistent order.
        EXPECT_LT(lower.compare(higher), 0);
        EXPECT_TRUE(lower < higher);
        EXPECT_FALSE(higher < lower);
        EXPECT_TRUE(lower != higher);
    }
    EXPECT_EQ(String8("same").compare(String8("same")), 0);
}

TEST(String8, ToLowerFoldsAsciiLettersOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    // '@' and '[' sit right outside 'A' to 'Z', '`' and '{' right outside 'a' to 'z', so a range
    // test that is off by one at either end would change one of them.
    const Case cases[] = {
            {"Camera_HDR-1", "camera_hdr-1"},
            {"@[`{", "@[`{"},  // the neighbours of 'A'..'Z' and 'a'..'z' stay
            {"\xc3\x89T\xc3\x89", "\xc3\x89t\xc3\x89"},  // UTF-8 bytes are kept as they are
            {"", ""},
    };
    for (const Case& c : cases) {
        String8 s(c.in);
        s.toLower();
        EXPECT_STREQ(s.c_str(), c.out) << "from " << c.in;
    }
}

using Map = android::DefaultKeyedVector<String8, String8>;

std::vector<std::string> keysOf(const Map& map) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < map.size(); ++i) keys.push_back(map.keyAt(i).c_str());
    return keys;
}

TEST(DefaultKeyedVector, KeepsEntriesSortedWhateverTheInsertOrder) {
    Map map(String8("none"));
    for (const char* key : {"camera_hdr", "b", "camera:max", "a", "camera"}) {
        map.add(String8(key), String8(key));
    }
    // A name sorts before its own extensions, so "camera" comes first of the three, followed by
    // ':' and then '_'.
    EXPECT_EQ(keysOf(map),
              (std::vector<std::string>{"a", "b", "camera", "camera:max", "camera_hdr"}));
    // The key was added as its own value, so a mismatch would mean that an insertion moved keys
    // without their values.
    for (size_t i = 0; i < map.size(); ++i) EXPECT_TRUE(map.valueAt(i) == map.keyAt(i));
}

TEST(DefaultKeyedVector, AddReplacesTheValueOfAnExistingKey) {
    Map map;
    map.add(String8("k"), String8("first"));
    map.add(String8("other"), String8("x"));
    // Adding a present key gives back the index of the existing entry; the size stays 2 and no
    // second "k" appears.
    ssize_t index = map.add(String8("k"), String8("second"));
    EXPECT_EQ(map.size(), 2u);
    ASSERT_EQ(index, map.indexOfKey(String8("k")));
    EXPECT_STREQ(map.valueAt(static_cast<size_t>(index)).c_str(), "second");
}

TEST(DefaultKeyedVector, IndexOfKeyIsNegativeWhenAbsent) {
    Map map;
    EXPECT_LT(map.indexOfKey(String8("a")), 0);  // empty map
    map.add(String8("b"), String8());
    map.add(String8("d"), String8());
    // The absent keys fall before, between and after b and d. "B" and "b " show that neither case
    // nor a trailing blank is forgiven.
    for (const char* absent : {"a", "c", "e", "B", "b "}) {
        EXPECT_LT(map.indexOfKey(String8(absent)), 0) << absent;
    }
    EXPECT_EQ(map.indexOfKey(String8("b")), 0);
    EXPECT_EQ(map.indexOfKey(String8("d")), 1);
}

TEST(DefaultKeyedVector, ValueForGivesTheDefaultForAnAbsentKey) {
    Map map(String8("fallback"));
    map.add(String8("set"), String8(""));
    EXPECT_STREQ(map.valueFor(String8("set")).c_str(), "");  // an empty value is a value
    EXPECT_STREQ(map.valueFor(String8("unset")).c_str(), "fallback");

    // The outer default is itself a map with a default. A lookup by feature and then by attribute
    // therefore needs no check in between: the absent feature gives an empty map, and that map
    // answers "inner".
    android::DefaultKeyedVector<String8, Map> layers{Map(String8("inner"))};
    const Map& missing = layers.valueFor(String8("feature"));
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_STREQ(missing.valueFor(String8("x")).c_str(), "inner");
}

// Layers and listings hold hundreds of entries that arrive in no particular order.
TEST(DefaultKeyedVector, StaysSortedAndIndexedWithManyEntries) {
    constexpr int kCount = 1000;
    auto keyOf = [](int i) {
        // "k0999" takes 5 characters and the NUL, so 16 bytes are plenty. Padding to four digits
        // makes text order equal number order, which is why key i is expected at index i below.
        char key[16];
        snprintf(key, sizeof(key), "k%04d", i);
        return String8(key);
    };
    // Capacity must change nothing but storage. 0 leaves setCapacity out, 1 makes the map outgrow
    // its reservation at once, and 2000 is more than the test ever stores.
    for (size_t capacity : {0, 1, 2000}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        Map map(String8("none"));
        if (capacity != 0) map.setCapacity(capacity);
        for (int i = 0; i < kCount; ++i) {
            // 7919 shares no factor with 1000, so the products modulo 1000 run through all the
            // numbers from 0 to 999 without repeating: 0, 919, 838, 757 and so on. The largest
            // product, 999 * 7919, is under 8 million and fits an int.
            String8 key = keyOf((i * 7919) % kCount);  // every key once, scattered
            ssize_t at = map.add(key, key);
            // The index is checked right after the insertion, since a later smaller key would
            // shift it.
            ASSERT_EQ(at, map.indexOfKey(key)) << key.c_str();
        }
        // Replaces the values for 0, 3, 6 up to 999. The keys are all present by now, so the size
        // must not grow.
        for (int i = 0; i < kCount; i += 3) map.add(keyOf(i), String8("replaced"));
        ASSERT_EQ(map.size(), static_cast<size_t>(kCount));
        for (int i = 0; i < kCount; ++i) {
            String8 key = keyOf(i);
            ASSERT_TRUE(map.keyAt(static_cast<size_t>(i)) == key) << i;
            ASSERT_EQ(map.indexOfKey(key), i);
            const char* value = i % 3 == 0 ? "replaced" : key.c_str();
            ASSERT_STREQ(map.valueAt(static_cast<size_t>(i)).c_str(), value);
            ASSERT_STREQ(map.valueFor(key).c_str(), value);
            ASSERT_LT(map.indexOfKey(key + "x"), 0);  // between two present keys
        }
        // Lookups beyond both ends, where a search could run off the sorted range.
        EXPECT_LT(map.indexOfKey(String8("a")), 0);
        EXPECT_LT(map.indexOfKey(String8("z")), 0);
        EXPECT_STREQ(map.valueFor(String8("z")).c_str(), "none");
    }
}

TEST(Mutex, TryLockFailsWhileHeldAndIsNotRecursive) {
    android::Mutex mutex;
    ASSERT_EQ(mutex.tryLock(), android::NO_ERROR);
    EXPECT_EQ(mutex.tryLock(), -EBUSY);  // the holder itself cannot take it again
    android::status_t fromOther = android::NO_ERROR;
    // The thread is joined within the statement, so its result can be read on the next line
    // without a lock.
    std::thread([&] { fromOther = mutex.tryLock(); }).join();
    EXPECT_EQ(fromOther, -EBUSY);
    // Needed before the Autolock below: this thread would otherwise wait for a lock that it holds
    // itself.
    mutex.unlock();

    {
        android::Mutex::Autolock hold(mutex);
        std::thread([&] { fromOther = mutex.tryLock(); }).join();
        EXPECT_EQ(fromOther, -EBUSY);
    }
    // Succeeds just because the Autolock gave the mutex back at the end of its block.
    EXPECT_EQ(mutex.tryLock(), android::NO_ERROR);
    mutex.unlock();
}

// Every property test starts from an empty store and leaves one behind.
class Properties : public ::testing::Test {
protected:
    // Properties are shared by the whole process. Clearing before and after keeps write-once names
    // and injected failures of one test away from the next.
    void SetUp() override { android::host::clearProperties(); }
    void TearDown() override { android::host::clearProperties(); }
};

TEST_F(Properties, GetTruncatesTo91BytesAndNeverWritesPastTheBuffer) {
    const std::string longValue(100, 'v');
    ASSERT_EQ(property_set("ro.test.long", longValue.c_str()), 0);  // "ro." takes long values

    // The 8 extra bytes filled with 'X' act as a guard: a write beyond PROPERTY_VALUE_MAX would
    // change the first of them.
    char buffer[PROPERTY_VALUE_MAX + 8];
    memset(buffer, 'X', sizeof(buffer));
    // The result is the length of the text stored in the buffer and not that of the property,
    // which is 100. The last byte inside the limit is kept for the NUL.
    EXPECT_EQ(property_get("ro.test.long", buffer, ""), PROPERTY_VALUE_MAX - 1);
    EXPECT_EQ(std::string(buffer), longValue.substr(0, PROPERTY_VALUE_MAX - 1));
    EXPECT_EQ(buffer[PROPERTY_VALUE_MAX], 'X');

    // A long default is cut the same way.
    memset(buffer, 'X', sizeof(buffer));
    EXPECT_EQ(property_get("unset.name", buffer, longValue.c_str()), PROPERTY_VALUE_MAX - 1);
    EXPECT_EQ(buffer[PROPERTY_VALUE_MAX - 1], '\0');
    EXPECT_EQ(buffer[PROPERTY_VALUE_MAX], 'X');
}

TEST_F(Properties, GetGivesTheDefaultWhenUnsetOrEmpty) {
    ASSERT_EQ(property_set("vendor.test.empty", ""), 0);
    ASSERT_EQ(property_set("vendor.test.set", "value"), 0);
    struct Case {
        const char* name;
        const char* defaultValue;
        const char* expected;
    };
    // A property set to the empty text is treated like an unset one, so a reader that passes a
    // default can't tell the two apart. A null default stands for an empty text.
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
        EXPECT_EQ(length, static_cast<int>(strlen(c.expected))) << c.name;
        // GetProperty has to agree with property_get. Its default is a std::string, which can't be
        // built from a null pointer, so null is turned into "" first.
        EXPECT_EQ(android::base::GetProperty(c.name, c.defaultValue ? c.defaultValue : ""),
                  c.expected)
                << c.name;
    }
}

TEST_F(Properties, GetBoolKnowsTheTenWordsAndOtherwiseGivesTheDefault) {
    struct Case {
        const char* value;  // nullptr: not set
        int8_t whenDefault0;
        int8_t whenDefault1;
    };
    // Asking with both defaults tells recognised words from the rest: equal answers mean that the
    // value decided, 0 and 1 mean that the default came through. The words are matched exactly, so
    // capitals, blanks and the number 2 fall back to the default.
    const Case cases[] = {
            {"1", 1, 1},     {"y", 1, 1},     {"yes", 1, 1},  {"on", 1, 1},   {"true", 1, 1},
            {"0", 0, 0},     {"n", 0, 0},     {"no", 0, 0},   {"off", 0, 0},  {"false", 0, 0},
            {"YES", 0, 1},   {"True", 0, 1},  {" yes", 0, 1}, {"yes ", 0, 1}, {"2", 0, 1},
            {"", 0, 1},      {nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        // Without this the unset case would still find the value of the case before it.
        android::host::clearProperties();
        if (c.value != nullptr) {
            ASSERT_EQ(property_set("vendor.test.bool", c.value), 0);
        }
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
    // Dots may separate parts but not lead, trail or double, which also rules out "ro." with
    // nothing behind it. The second name has the form in which a feature's attribute is published,
    // with a ':' between section and key.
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
            EXPECT_EQ(android::host::properties().at(c.name), "v") << shown;
        } else {
            EXPECT_LT(result, 0) << shown;
        }
    }
    // Only the legal names were stored.
    EXPECT_EQ(android::host::properties().size(), 3u);
}

TEST_F(Properties, SetLimitsValueLengthOutsideReadOnlyNames) {
    // The limit counts the closing NUL: PROPERTY_VALUE_MAX - 1 characters still fit, one more is
    // refused.
    const std::string fits(PROPERTY_VALUE_MAX - 1, 'a');
    const std::string tooLong(PROPERTY_VALUE_MAX, 'a');
    EXPECT_EQ(property_set("vendor.test.v", fits.c_str()), 0);
    EXPECT_LT(property_set("vendor.test.v", tooLong.c_str()), 0);
    EXPECT_EQ(android::host::properties().at("vendor.test.v"), fits);  // the failed write changed nothing
    // Names under "ro." are free of that limit, as 500 characters show; property_get still cuts
    // such a value to its buffer.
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
        EXPECT_EQ(property_set(name, "2"), 0) << name;
    }

    // A property loaded from the boot files is already set.
    std::string file = ::testing::TempDir() + "/ro." + std::to_string(getpid()) + ".props";
    // The process id in the name keeps test processes that run side by side apart. The stream is a
    // temporary that closes at the end of the statement, so the line is on disk before it is
    // loaded.
    std::ofstream(file) << "ro.test.booted=yes\n";
    ASSERT_TRUE(android::host::loadProperties(file, nullptr));
    unlink(file.c_str());
    // Loading counts as the one write that a read-only name allows.
    EXPECT_LT(property_set("ro.test.booted", "no"), 0);
}

TEST_F(Properties, EveryWriteIsRecordedWithItsResult) {
    property_set("ro.test.w", "1");
    property_set("ro.test.w", "2");
    property_set("bad name", "3");
    std::vector<std::string> writes;
    for (const auto& w : android::host::propertyWrites()) {
        writes.push_back(w.name + "=" + w.value + " -> " + std::to_string(w.result));
    }
    // Refused writes are recorded too, with their result, and the order is that of the calls.
    // Tests can therefore see attempts that left no value behind.
    EXPECT_EQ(writes, (std::vector<std::string>{"ro.test.w=1 -> 0", "ro.test.w=2 -> -1",
                                                "bad name=3 -> -1"}));
}

TEST_F(Properties, FailPropertySetInjectsTheErrorUntilLifted) {
    android::host::failPropertySet("vendor.test.f", -13);
    // The injected code comes back unchanged, and nothing is stored, as the next line checks.
    EXPECT_EQ(property_set("vendor.test.f", "1"), -13);
    EXPECT_EQ(android::host::properties().count("vendor.test.f"), 0u);
    EXPECT_EQ(property_set("vendor.test.other", "1"), 0);  // only that name fails

    // The code 0 takes the failure off this name, so the same call then goes through.
    android::host::failPropertySet("vendor.test.f", 0);
    EXPECT_EQ(property_set("vendor.test.f", "1"), 0);
    EXPECT_EQ(android::host::properties().at("vendor.test.f"), "1");

    android::host::failPropertySet("vendor.test.f", 5);
    android::host::clearProperties();  // clearing lifts it too
    EXPECT_EQ(property_set("vendor.test.f", "1"), 0);
}

TEST_F(Properties, ReadsAreRecordedWithTheValueFound) {
    ASSERT_EQ(property_set("vendor.test.r", "v"), 0);
    char buffer[PROPERTY_VALUE_MAX];
    property_get("vendor.test.r", buffer, "d");
    property_get_bool("vendor.test.unset", 1);
    android::base::GetProperty("vendor.test.r", "");
    std::vector<std::string> reads;
    for (const auto& r : android::host::propertyReads()) reads.push_back(r.name + "=" + r.value);
    // The record holds what was found and not what the caller got: the unset name appears with an
    // empty value although its read was given the default 1. The three ways of reading share one
    // list.
    EXPECT_EQ(reads, (std::vector<std::string>{"vendor.test.r=v", "vendor.test.unset=",
                                               "vendor.test.r=v"}));
}

class LoadProperties : public Properties {
protected:
    // Writes content to a fresh file and loads it.
    bool load(const std::string& content, std::string* error) {
        // The temporary stream closes at the end of this statement, so the content is written out
        // before loadProperties opens the file.
        std::ofstream(mFile, std::ios::trunc) << content;
        return android::host::loadProperties(mFile, error);
    }
    void TearDown() override {
        unlink(mFile.c_str());
        // This override replaces the one of the base class, so the clearing has to be called by
        // hand.
        Properties::TearDown();
    }
    std::string mFile = ::testing::TempDir() + "/load." + std::to_string(getpid()) + ".props";
};

TEST_F(LoadProperties, ReadsBothFormsWithCommentsAndLaterLinesWin) {
    std::string error;
    // In the plain form, blanks around name and value are dropped and the first '=' splits the
    // line, so ro.eq becomes "a=b". The bracket form keeps the blanks inside the brackets. The
    // later ro.dup wins although its name starts with "ro.": the write-once rule binds
    // property_set and not lines within a file.
    ASSERT_TRUE(load("# build.prop style\n"
                     "ro.a=1\n"
                     "  ro.spaced  =  two words  \n"
                     "\n"
                     "ro.dup=first\n"
                     "[ro.b]: [getprop style]\n"
                     "[ro.keep]: [ padded ]\n"
                     "   # an indented comment\n"
                     "ro.eq=a=b\n"
                     "ro.cr=crlf\r\n"
                     "[ro.dup]: [second]\n",
                     &error))
            << error;
    EXPECT_EQ(android::host::properties(),
              (std::map<std::string, std::string>{{"ro.a", "1"},
                                                  {"ro.spaced", "two words"},
                                                  {"ro.dup", "second"},
                                                  {"ro.b", "getprop style"},
                                                  {"ro.keep", " padded "},
                                                  {"ro.eq", "a=b"},
                                                  {"ro.cr", "crlf"}}));
}

TEST_F(LoadProperties, StopsAtAMalformedLineKeepingTheLinesBefore) {
    struct Case {
        const char* badLine;
    };
    const Case cases[] = {{"no equals sign"}, {"=value without name"}, {"[ro.x]: [unclosed"}};
    for (const Case& c : cases) {
        android::host::clearProperties();
        std::string error;
        EXPECT_FALSE(load(std::string("ro.before=1\n") + c.badLine + "\nro.after=2\n", &error))
                << c.badLine;
        EXPECT_EQ(error, mFile + ":2: expected 'name=value' or '[name]: [value]'") << c.badLine;
        // Loading stops at the bad line and doesn't skip it: ro.after is well formed but isn't
        // set. A caller that goes on after a failure works with a partly loaded set.
        EXPECT_EQ(android::host::properties(),
                  (std::map<std::string, std::string>{{"ro.before", "1"}}))
                << c.badLine;
    }
}

TEST_F(LoadProperties, ReportsAFileThatCannotBeRead) {
    std::string error;
    EXPECT_FALSE(android::host::loadProperties(mFile + ".missing", &error));
    EXPECT_NE(error.find(mFile + ".missing: cannot read"), std::string::npos) << error;
    EXPECT_FALSE(android::host::loadProperties(mFile + ".missing", nullptr));  // error is optional
}

TEST(LogSink, GetsEveryLineWhateverTheFilter) {
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it has to be removed before the test returns;
    // otherwise a later log line would write to a vector that is gone.
    android::host::setLogSink([&](int priority, const char* tag, const char* message) {
        lines.push_back(std::to_string(priority) + " " + tag + " " + message);
    });
    __android_log_print(ANDROID_LOG_VERBOSE, "T", "v %d", 1);
    __android_log_print(ANDROID_LOG_ERROR, nullptr, "e %s", "x");
    android::host::setLogSink({});
    // The verbose line arrives although the default filter would keep it from stderr. A missing
    // tag reaches the sink as an empty text, hence the two blanks after the 6.
    EXPECT_EQ(lines, (std::vector<std::string>{"2 T v 1", "6  e x"}));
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

[[noreturn]] void logProbesAndExit(const FilterCase& c) {
    // The environment must be settled before the first probe, because the filter is read at that
    // moment and kept.
    if (c.tags != nullptr) {
        setenv("ANDROID_LOG_TAGS", c.tags, 1);
    } else {
        unsetenv("ANDROID_LOG_TAGS");
    }
    int wrong = 0;
    for (const FilterProbe& p : c.probes) {
        // The result is above zero when the line was written, so the probe learns the filter's
        // choice without reading stderr back.
        int n = __android_log_print(p.priority, p.tag, "probe %d %s", p.priority, p.tag);
        if ((n > 0) != p.written) {
            // Goes straight to stderr, past the filter under test, so that the report can't be
            // dropped by it.
            fprintf(stderr, "probe %d %s: expected %s\n", p.priority, p.tag,
                    p.written ? "written" : "dropped");
            ++wrong;
        }
    }
    exit(wrong == 0 ? 0 : 1);
}

TEST(LogFilterDeathTest, AndroidLogTagsChoosesWhatReachesStderr) {
    // In this style the child runs the test program anew, so it starts with the filter unread. A
    // plain fork would inherit it from a parent that has already logged.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A letter lets its own priority and the higher ones through, and "s" silences even fatal
    // lines. With no variable set, lines pass from info upwards. In the last case the malformed
    // entries for Tag are passed over, so "*:w" decides: info is dropped, a warning is written.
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
        // The exit status carries the verdict; the empty pattern accepts whatever the probes left
        // on stderr.
        EXPECT_EXIT(logProbesAndExit(c), ::testing::ExitedWithCode(0), "")
                << "ANDROID_LOG_TAGS=" << (c.tags ? c.tags : "(unset)");
    }
}

TEST(LogFilterDeathTest, WrittenLinesHaveThePriorityLetterAndTag) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a pattern looked for in the child's stderr. It has no special
    // characters, so the two lines must appear as written, one right after the other; the missing
    // tag leaves nothing between "E/" and the colon.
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
