// The names offered for a mistyped one: within a third of its length in edits (at least two),
// each insertion, deletion and change counted once, nearest first.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/NearNames.h"

namespace {

using fenkconfig::namesList;
using fenkconfig::nearestFirst;
using fenkconfig::nearestNames;
using Names = std::vector<std::string>;

TEST(NearNames, WithinReachNearestFirst) {
    struct Case {
        const char* what;
        std::string name;
        Names candidates;
        Names expected;
    };
    // For camera, a third of six letters is two edits: camara needs one change and cmra two
    // deletions, but cxmxrx needs three changes and drops out. For cam the floor of two applies,
    // so camera, three insertions away, is refused. In the row for ab all four candidates are one
    // edit away, so only their order decides that abd is cut.
    const Case cases[] = {
            {"six letters reach two edits, not three", "camera", {"cxmxrx", "cmra", "camara"}, {"camara", "cmra"}},
            {"nine letters reach three edits, not four", "abcdefghi", {"abcdwxyzi", "abcdefxyz"}, {"abcdefxyz"}},
            {"each insertion counts", "cam", {"camera", "cams"}, {"cams"}},
            {"each deletion counts", "camera", {"cam", "camer"}, {"camer"}},
            {"ties keep the candidates' order", "wifi", {"wiifi", "wif", "wifx"}, {"wiifi", "wif", "wifx"}},
            {"the name itself is no suggestion", "gps", {"gps", "gpz"}, {"gpz"}},
            {"at most three", "ab", {"a", "b", "abc", "abd"}, {"a", "b", "abc"}},
            {"a name over 256 bytes gets none", std::string(257, 'x'), {std::string(256, 'x')}, {}},
    };
    for (const Case& c : cases) {
        // Every row fails at the same line below, so the trace tells which one did.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nearestNames(c.name, c.candidates), c.expected);
    }
    // Unlike nearestNames, this drops no candidate: wifi and gps share no letter with camera, tie
    // at six edits and keep their given order at the end.
    EXPECT_EQ(nearestFirst("camera", {"wifi", "cmra", "gps", "camara"}),
              (Names{"camara", "cmra", "wifi", "gps"}));
}

TEST(NearNames, ListShowsTheFirstEightAndCountsTheRest) {
    // Exactly eight names is the boundary: nothing is left to count, so no tail is added.
    Names eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
    EXPECT_EQ(namesList(eight), "a, b, c, d, e, f, g, h");
    Names nine = eight;
    nine.push_back("i");
    EXPECT_EQ(namesList(nine), "a, b, c, d, e, f, g, h and 1 more");
    // The control byte 0x1b is listed as four printable characters, backslash included.
    EXPECT_EQ(namesList({"a\x1b"}, 8), "a\\x1b");
}

}  // namespace
