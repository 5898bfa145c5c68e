// What reaches a terminal: every control escaped, every other byte kept, in text and in JSON.

#include <string>

#include <gtest/gtest.h>

#include "output/Text.h"

namespace {

using fenkconfig::escaped;
using fenkconfig::jsonEscaped;

TEST(Text, EveryControlEscapedEverythingElseKept) {
    struct Case {
        const char* what;
        // A std::string, not a pointer, so that a row can hold a NUL without ending there.
        std::string text;
        std::string expected;
    };
    // Some literals are split because a hex escape takes every hex digit after it: "\x9b2J" would
    // read as \x9b2.
    const Case cases[] = {
            {"C0 and DEL", "a\x1b[1m\t\x7f", "a\\x1b[1m\\x09\\x7f"},
            {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
            {"C1 as UTF-8: CSI and the last", "\xc2\x9b" "31m\xc2\x80\xc2\x9f", "\\u009b31m\\u0080\\u009f"},
            {"C1 as an 8-bit byte", "\x9b" "2J\x80", "\\x9b2J\\x80"},
            {"each bidirectional control", "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9",
             "\\u061c\\u200e\\u200f\\u202a\\u202e\\u2066\\u2069"},
            {"their neighbours are no controls", "\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa",
             "\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa"},
            {"letters, CJK and emoji kept", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"},
            {"a Latin-1 letter kept", "caf\xe9", "caf\xe9"},
            {"overlong CSI: its bytes alone", "\xc0\x9b", "\xc0\\x9b"},
            {"overlong CSI in three bytes: its bytes alone", "\xe0\x82\x9b", "\xe0\\x82\\x9b"},
            {"a cut override: its bytes alone", "\xe2\x80", "\xe2\\x80"},
            {"a surrogate is no character", "\xed\xa0\x80", "\xed\xa0\\x80"},
            {"past U+10FFFF is no character", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(escaped(c.text), c.expected);
    }
}

TEST(Text, JsonKeepsItsLineBreaksAndEscapesTheRest) {
    EXPECT_EQ(jsonEscaped("{\n  \"v\": \"\x7f\xc2\x9b\xe2\x80\xae\xc3\xa9\\u001b\"\n}"),
              "{\n  \"v\": \"\\u007f\\u009b\\u202e\xc3\xa9\\u001b\"\n}");
}

}  // namespace
