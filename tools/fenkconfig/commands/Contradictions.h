#pragma once

// The published ro.vendor. properties that the store's answers contradict: check lists them,
// report marks them.

#include <string>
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
// order of the property; none when the store agrees with all of them.
std::vector<Contradiction> findContradictions(android::FeatureConfigStore& store);

}  // namespace fenkconfig
