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

const Command kListCommand = {"list", 0, 0, "list takes no argument", 0, runList, nullptr};

}  // namespace fenkconfig
