#pragma once

// The published ro.vendor. properties that the store's answers contradict: check lists them,
// report marks them.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <FeatureConfigStore.h>

#include "device/Fields.h"
#include "device/Variants.h"

namespace fenkconfig {

struct Contradiction {
    std::string feature;  // the feature whose property it is
    std::string text;     // "[PROPERTY]: [VALUE] published by LAYER; the store answers ANSWER"
    std::string rule;     // its kind: a ContradictionRule id
    std::string file;     // the file in the tree whose line published it
    int line = 0;         // that line; 0 when it cannot be told

    template <typename Fields>
    bool fields(Fields& f) {
        return f(feature) && f(text) && f(rule) && f(file) && f(line);
    }
};

struct ContradictionRule {
    const char* id;
    const char* description;
};

// Returns every kind of contradiction.
const std::vector<ContradictionRule>& contradictionRules();

// One store's contradictions, as a child sends them back.
struct Contradictions {
    std::vector<Contradiction> found;

    template <typename Fields>
    bool fields(Fields& f) {
        return f(found);
    }
};

// Returns one contradiction for each ro.vendor. property written during this process's load
// whose value the store's answer for the same feature and attribute contradicts, in strcmp
// order of the property, then one for each feature that a layer enables only because its file
// gives no valid fenk-support while the next layer below disables it, in strcmp order; none
// when the store agrees with all of them.
std::vector<Contradiction> findContradictions(android::FeatureConfigStore& store);

// A line of a file in the tree that a finding comes from.
struct FindingPlace {
    std::string file;  // "" when it names none
    int line;          // 0 when it names none
    bool operator==(const FindingPlace& other) const { return file == other.file && line == other.line; }
};

// Returns "FILE:LINE", "FILE" when it names no line, "" when it names no file.
std::string placeText(const FindingPlace& place);

// One cause: the same finding in several variants, and the lines that gave it in each.
struct FindingGroup {
    Contradiction finding;             // as first found
    std::vector<FindingPlace> places;  // each line that gave it, as first found, each once
    std::vector<size_t> variants;      // as added, each once
};

// The findings of several variants, grouped by cause: findings of the same kind and text.
class FindingGroups {
public:
    // Adds the findings of one variant, variants in order.
    void add(size_t variant, const std::vector<Contradiction>& found);
    // Returns each cause, in the order it was first found.
    const std::vector<FindingGroup>& groups() const { return mGroups; }
    // Returns the findings added.
    size_t findings() const { return mFindings; }

private:
    std::vector<FindingGroup> mGroups;
    std::map<std::pair<std::string, std::string>, size_t> mIndex;
    size_t mFindings = 0;
};

// Where a cause was found among the variants checked.
struct FoundIn {
    // "in all 9 variants"; "in 3 of 9 variants, those with NAME=VALUE" when they are exactly those
    // with these values, whatever the other properties; "in 3 of 9 variants"; with one variant
    // checked "in the variant checked".
    std::string text;
    bool listed;  // the text does not tell which variants, so they are listed after it
};

// Tells where causes were found among the variants checked.
class FoundInVariants {
public:
    // checked must outlive this.
    explicit FoundInVariants(const std::vector<Variant>& checked);
    // Returns where the variants, indexes of checked (each once, at least one), are.
    FoundIn operator()(const std::vector<size_t>& variants) const;

private:
    const std::vector<Variant>& mChecked;
    std::vector<std::set<std::string>> mValues;  // by property, every value it takes
};

}  // namespace fenkconfig
