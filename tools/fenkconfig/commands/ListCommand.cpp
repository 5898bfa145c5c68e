// list: the listing text as getAllFenkFeature gives it, its controls escaped.

#include <cstdio>

#include "commands/Command.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

int runList(android::FeatureConfigStore& store, const Options&) {
    printf("%s\n", escaped(store.getAllFenkFeature()).c_str());
    return 0;
}

}  // namespace

const Command kListCommand = {
        "list", "",
        "the merged feature list, as getAllFenkFeature gives it",
        0, 0, "list takes no argument", runList, nullptr};

}  // namespace fenkconfig
