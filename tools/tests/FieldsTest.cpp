// The field codec that every message between a run's processes goes through: what one process
// writes the other reads back, and bytes that no writer made are refused, whatever they claim.

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/Fields.h"

namespace fenkconfig {
namespace {

// Writes messages with encodeFields and reads them back with decodeFields, first with values that
// must survive unchanged, then with bytes that must be refused. Each message type names its
// members once, in a fields template that hands them to whatever visitor it is given. The first
// test nests Inner in an Outer; the second damages an encoded Inner, adds bytes made by hand and
// checks only that decoding fails.
struct Inner {
    std::string text;
    int layer = 0;
    template <typename Fields>
    bool fields(Fields& f) {
        // The && stops at the first member that f refuses, so later members are not visited.
        return f(text) && f(layer);
    }
    // EXPECT_EQ on the vector and the map of Inner needs this.
    bool operator==(const Inner& other) const { return text == other.text && layer == other.layer; }
};

struct Outer {
    bool flag = false;
    uint8_t cell = 0;
    uint64_t big = 0;
    std::string paths[2];
    std::vector<Inner> inners;
    std::map<std::string, Inner> byName;
    std::vector<std::pair<std::string, std::string>> pairs;
    template <typename Fields>
    bool fields(Fields& f) {
        return f(flag) && f(cell) && f(big) && f(paths) && f(inners) && f(byName) && f(pairs);
    }
};

struct Bounded {
    int value = 0;
    template <typename Fields>
    bool fields(Fields& f) {
        return f(value);
    }
    // Inclusive, with no lower bound: 2 decodes, while 3 is refused although it fits an int.
    bool valid() const { return value <= 2; }
};

TEST(Fields, WhatIsWrittenReadsBack) {
    Outer out;
    out.flag = true;
    out.cell = 0x7f;
    out.big = std::numeric_limits<uint64_t>::max();
    // The length 3 keeps the zero byte and the b; without it the string would end after the a.
    out.paths[0] = std::string("a\0b", 3);
    out.paths[1] = "\xff\xfe not UTF-8";
    // 70000 bytes need a length of more than 16 bits, and 300 more than one byte.
    out.inners = {{"", -1}, {"x", std::numeric_limits<int>::min()}, {std::string(70000, 'v'), 300}};
    out.byName = {{"k", {"v", 2}}, {"", {"", 0}}};
    out.pairs = {{"ro.boot.sku", "A"}};

    Outer in;
    ASSERT_TRUE(decodeFields(encodeFields(out), &in));
    EXPECT_TRUE(in.flag);
    EXPECT_EQ(0x7f, in.cell);
    EXPECT_EQ(out.big, in.big);
    EXPECT_EQ(out.paths[0], in.paths[0]);
    EXPECT_EQ(out.paths[1], in.paths[1]);
    EXPECT_EQ(out.inners, in.inners);
    EXPECT_EQ(out.byName, in.byName);
    EXPECT_EQ(out.pairs, in.pairs);
}

TEST(Fields, BytesThatNoWriterMadeAreRefused) {
    const std::string good = encodeFields(Inner{"abc", 5});
    // Literals are split before abc because a hex escape would take those letters as digits;
    // explicit lengths keep zero bytes.
    const struct {
        const char* what;
        std::string bytes;
    } kCases[] = {
            {"nothing", ""},
            {"cut inside a text", good.substr(0, 3)},
            {"cut before the number", good.substr(0, good.size() - 1)},
            {"a byte left over", good + '\0'},
            {"a text string for bytes", std::string("\x82\x63" "abc\x05", 6)},
            {"a count of 2^64 - 1 items in a few bytes", std::string("\x9b\xff\xff\xff\xff\xff\xff\xff\xff\x40", 10)},
            {"a text longer than what is left", std::string("\x82\x5a\x7f\xff\xff\xff" "abc", 9)},
            {"an indefinite length", std::string("\x9f\x43" "abc\x05\xff", 7)},
            {"a float for a number", std::string("\x82\x43" "abc\xf9\x00\x05", 7)},
    };
    for (const auto& c : kCases) {
        Inner in;
        EXPECT_FALSE(decodeFields(c.bytes, &in)) << c.what;
    }

    // Numbers out of the field's range, bounds the message sets, and a key given twice.
    uint8_t small = 0;
    // substr(2) drops what precedes the number. Cut to a byte, 256 would pass as 0.
    EXPECT_FALSE(decodeFields(encodeFields(Inner{"", 256}).substr(2), &small)) << "256 for a byte";
    int number = 0;
    EXPECT_FALSE(decodeFields(std::string("\x1b\x00\x00\x00\x01\x00\x00\x00\x00", 9), &number)) << "2^32 for an int";
    Bounded bounded;
    EXPECT_TRUE(decodeFields(encodeFields(Bounded{2}), &bounded));
    EXPECT_FALSE(decodeFields(encodeFields(Bounded{3}), &bounded)) << "past valid()";
    // A vector can hold the key k twice, which a std::map cannot.
    std::vector<std::pair<std::string, Inner>> twice = {{"k", {"a", 1}}, {"k", {"b", 2}}};
    std::map<std::string, Inner> map;
    EXPECT_FALSE(decodeFields(encodeFields(twice), &map)) << "a key given twice";
}

}  // namespace
}  // namespace fenkconfig
