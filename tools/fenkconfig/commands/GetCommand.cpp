// get FEATURE ATTRIBUTE [DEFAULT]: getFenkFeatureAttribute's answer.

#include <cstdio>

#include "commands/Command.h"
#include "commands/Hints.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

int runGet(android::FeatureConfigStore& store, const Options& options) {
    const auto& a = options.args;
    if (noteUnheldFeature(store, a[0])) noteUnheldAttribute(store, a[0], a[1]);
    std::string value = store.getFenkFeatureAttribute(a[0], a[1], a.size() > 2 ? a[2] : "");
    printf("%s\n", escaped(value).c_str());
    return 0;
}

}  // namespace

const Command kGetCommand = {
        "get", "FEATURE ATTRIBUTE [DEFAULT]",
        "the attribute's value, or DEFAULT (empty when not given)",
        2, 3, "get needs FEATURE ATTRIBUTE [DEFAULT]", runGet, nullptr};

}  // namespace fenkconfig
