#pragma once

// The published ro.vendor. properties that the store's answers contradict: check lists them,
// report marks them.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <FeatureConfigStore.h>

#include "device/ChildResult.h"

namespace fenkconfig {

struct Contradiction {
    std::string feature;  // the feature whose property it is
    std::string text;     // "[PROPERTY]: [VALUE] published by LAYER; the store answers ANSWER"
    std::string rule;     // its kind: a ContradictionRule id
    std::string file;     // the file in the tree whose line published it
    int line = 0;         // that line; 0 when it cannot be told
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

    void encode(ResultWriter* out) const;
    bool decode(ResultReader* in);
};

// Returns one contradiction for each ro.vendor. property written during this process's load
// whose value the store's answer for the same feature and attribute contradicts, in strcmp
// order of the property, then one for each feature that a layer enables only because its file
// gives no valid fenk-support while the next layer below disables it, in strcmp order; none
// when the store agrees with all of them.
std::vector<Contradiction> findContradictions(android::FeatureConfigStore& store);

// One cause: the same finding from the same line, and the variants it was found in.
struct FindingGroup {
    Contradiction finding;
    std::vector<size_t> variants;  // as added, each once
};

// The findings of several variants, grouped by cause.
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
    std::map<std::tuple<std::string, std::string, std::string, int>, size_t> mIndex;
    size_t mFindings = 0;
};

// Returns where a cause was found: "in 3 of 9 variants", "in all 9 variants", or with one
// variant checked "in the variant checked".
std::string foundIn(size_t variants, size_t checked);

}  // namespace fenkconfig
