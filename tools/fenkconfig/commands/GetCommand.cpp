// get FEATURE ATTRIBUTE [DEFAULT]: getFenkFeatureAttribute's answer; exit status 2 when nothing
// loaded.

#include <cstdio>

#include "commands/Command.h"
#include "commands/Hints.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

int runGet(android::FeatureConfigStore& store, const Options& options) {
    const auto& a = options.args;
    // The default from a tree that gives nothing must not pass for the device's answer.
    bool nothingLoaded = noteNothingLoaded(store);
    if (!nothingLoaded && noteUnheldFeature(store, a[0])) noteUnheldAttribute(store, a[0], a[1]);
    std::string value = store.getFenkFeatureAttribute(a[0], a[1], a.size() > 2 ? a[2] : "");
    printf("%s\n", escaped(value).c_str());
    return nothingLoaded ? kTroubleStatus : 0;
}

}  // namespace

const Command kGetCommand = {
        "get", "FEATURE ATTRIBUTE [DEFAULT]",
        "the attribute's value, or DEFAULT (empty when not\n"
        "given); exit status 2 when no layer loaded",
        2, 3, "get needs FEATURE ATTRIBUTE [DEFAULT]", runGet, nullptr};

}  // namespace fenkconfig
