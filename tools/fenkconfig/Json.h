#pragma once

// The --json forms of explain, dump and props.

#include <string>
#include <vector>

#include <FeatureConfigStore.h>

#include "Explain.h"

namespace fenkconfig {

// Each returns indented JSON; bytes that are not UTF-8 become U+FFFD.
std::string explainJson(android::FeatureConfigStore& store, const std::vector<Explanation>& list);
std::string dumpJson(android::FeatureConfigStore& store);
std::string propsJson();

}  // namespace fenkconfig
