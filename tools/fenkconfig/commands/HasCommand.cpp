// has FEATURE: hasFenkFeature's answer, also as the exit status; 2 when nothing loaded.

#include <cstdio>

#include "commands/Command.h"
#include "commands/Hints.h"

namespace fenkconfig {

namespace {

int runHas(android::FeatureConfigStore& store, const Options& options) {
    // "false" on a tree that gives nothing must not pass for "not supported".
    bool nothingLoaded = noteNothingLoaded(store);
    if (!nothingLoaded) noteUnheldFeature(store, options.args[0]);
    bool supported = store.hasFenkFeature(options.args[0]);
    printf("%s\n", supported ? "true" : "false");
    return nothingLoaded ? kTroubleStatus : supported ? 0 : 1;
}

}  // namespace

const Command kHasCommand = {
        "has", "FEATURE",
        "true or false; exit status 1 when not supported, 2 when\n"
        "no layer loaded",
        1, 1, "has needs one FEATURE", runHas, nullptr};

}  // namespace fenkconfig
