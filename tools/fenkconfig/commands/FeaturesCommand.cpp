// features: the name of every feature in a loaded layer, one per line, for scripts and the
// shell completion.

#include <cstdio>

#include "commands/Command.h"
#include "commands/Layers.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

int runFeatures(android::FeatureConfigStore& store, const Options&) {
    for (const std::string& name : featureNames(store)) printf("%s\n", escaped(name).c_str());
    return 0;
}

}  // namespace

const Command kFeaturesCommand = {
        "features", "",
        "the name of every feature in a loaded layer, one per line",
        0, 0, "features takes no argument", runFeatures, nullptr};

}  // namespace fenkconfig
