// check's and report's findings by cause: what counts as one cause, and how the variants it was
// found in are told.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/Contradictions.h"

namespace fenkconfig {
namespace {

// Every combination of the SKUs and regions, SKUs first, as the tree's variants come.
std::vector<Variant> variantsOf(const std::vector<std::string>& skus, const std::vector<std::string>& regions) {
    std::vector<Variant> out;
    // The region changes fastest, and the tests' indexes rest on that: for SKUs "", a, b and
    // regions "", eu, index 2 is a with "", 3 is a with eu and 5 is b with eu.
    for (const std::string& sku : skus) {
        for (const std::string& region : regions) out.push_back({{{"sku", sku}, {"region", region}}});
    }
    return out;
}

TEST(FindingGroupsTest, OneCausePerKindAndText) {
    Contradiction base{"f", "[ro.vendor.f]: [1] published by base; the store answers [0]", "published-support",
                       "vendor/etc/fenk_config_a.ini", 2};
    // Differs from base in its file alone, so it must join base's group as a second place.
    Contradiction otherFile = base;
    otherFile.file = "vendor/etc/fenk_config_b.ini";
    Contradiction otherText = base;
    otherText.text += " (decided by xgm)";
    Contradiction otherKind = base;
    otherKind.rule = "published-value";
    FindingGroups groups;
    groups.add(0, {base, otherText, otherKind});
    groups.add(1, {otherFile});
    // Variant 2 has no findings, so indexes may skip. This repeat of base adds variant 3 to the
    // group but no third place.
    groups.add(3, {base});
    ASSERT_EQ(groups.groups().size(), 3u);
    // Counts each finding added, 3 + 1 + 1, not the groups.
    EXPECT_EQ(groups.findings(), 5u);
    // Groups keep the order in which their first finding was added, so base's comes first and
    // otherText's second.
    const FindingGroup& first = groups.groups()[0];
    EXPECT_EQ(first.variants, (std::vector<size_t>{0, 1, 3}));
    ASSERT_EQ(first.places.size(), 2u);
    EXPECT_EQ(placeText(first.places[0]), "vendor/etc/fenk_config_a.ini:2");
    EXPECT_EQ(placeText(first.places[1]), "vendor/etc/fenk_config_b.ini:2");
    EXPECT_EQ(groups.groups()[1].variants, (std::vector<size_t>{0}));
}

TEST(FindingGroupsTest, FoundInNamesTheValuesWhenTheyTellTheVariants) {
    const std::vector<Variant> six = variantsOf({"", "a", "b"}, {"", "eu"});
    const std::vector<Variant> ten = variantsOf({"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"}, {""});
    const std::vector<Variant> five = variantsOf({"", "a", "b", "c", "d"}, {""});
    struct Case {
        const std::vector<Variant>* checked;
        std::vector<size_t> variants;
        std::string text;
        // True where the text alone does not tell which variants are meant. For {2, 5} of six, sku
        // a or b with region "" or eu would also cover 3 and 4. Excluding is worded only where it
        // is shorter: {2, 3, 4, 5} leaves out one SKU, while {1, 2} of five would leave out three.
        bool listed;
    } cases[] = {
            {&six, {0, 1, 2, 3, 4, 5}, "in all 6 variants", false},
            {&six, {2, 3}, "in 2 of 6 variants, those with sku=a", false},
            {&six, {0, 2, 4}, "in 3 of 6 variants, those with region=\"\"", false},
            {&six, {3}, "in 1 of 6 variants, those with sku=a and region=eu", false},
            {&six, {2, 3, 4, 5}, "in 4 of 6 variants, those with sku other than \"\"", false},
            {&five, {1, 2}, "in 2 of 5 variants, those with sku one of a, b", false},
            // Not every combination of the values met: the variants are listed.
            {&six, {2, 5}, "in 2 of 6 variants", true},
            // Too many values on either side to name.
            {&ten, {0, 1, 2, 3, 4}, "in 5 of 10 variants", true},
    };
    for (const Case& c : cases) {
        FoundIn found = FoundInVariants(*c.checked)(c.variants);
        EXPECT_EQ(found.text, c.text);
        EXPECT_EQ(found.listed, c.listed) << c.text;
    }
    // With a single variant checked, the text gives no count and listed is true, unlike the case
    // of all six.
    std::vector<Variant> one = variantsOf({"a"}, {"eu"});
    FoundIn found = FoundInVariants(one)({0});
    EXPECT_EQ(found.text, "in the variant checked");
    EXPECT_TRUE(found.listed);
}

}  // namespace
}  // namespace fenkconfig
