// props: every property write of the load, in order, the failed ones as comments.

#include <cstdio>

#include <hostplatform/HostPlatform.h>

#include "commands/Command.h"
#include "output/Json.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

int runProps(android::FeatureConfigStore&, const Options& options) {
    if (options.json) {
        Json out = Json::array();
        for (const auto& write : android::host::propertyWrites()) {
            out.push_back({{"name", write.name}, {"value", write.value}, {"result", write.result}});
        }
        printf("%s\n", jsonText(out).c_str());
        return 0;
    }
    // A failed write is a comment, so that the output reads back with --props as what was set.
    for (const auto& write : android::host::propertyWrites()) {
        if (write.result != 0) printf("# failed (%d): ", write.result);
        printf("%s\n", propertyLine(write.name, write.value).c_str());
    }
    return 0;
}

}  // namespace

const Command kPropsCommand = {
        "props", "",
        "every property the load wrote, in getprop form, a failed\n"
        "write as a comment",
        0, 0, "props takes no argument", runProps, nullptr};

}  // namespace fenkconfig
