#pragma once

#include <string>
#include <vector>

#include <FeatureConfigStore.h>

namespace android {

// A listing depends only on the layers and the disabled records, and once one listing has run,
// the next finds the records it leaves and adds none (after parsing, every support attribute
// is "0" or "1"): its text and its skip lines stay the same until a load or a direct
// dealFeatureInfoFromMap call changes them. The records only grow, so their count tells.
struct FeatureConfigStore::KeptListing {
    size_t disabledCount;
    std::vector<const char*> skipped;  // the names of the skip lines, in order
    std::string text;
};

}  // namespace android
