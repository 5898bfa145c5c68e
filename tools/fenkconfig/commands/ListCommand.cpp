// list: the listing text exactly as getAllFenkFeature gives it.

#include <cstdio>

#include "commands/Command.h"

namespace fenkconfig {

namespace {

int runList(android::FeatureConfigStore& store, const Options&) {
    printf("%s\n", store.getAllFenkFeature().c_str());
    return 0;
}

}  // namespace

const Command kListCommand = {
        "list", "",
        "the merged feature list, as getAllFenkFeature gives it",
        0, 0, "list takes no argument", runList, nullptr};

}  // namespace fenkconfig
