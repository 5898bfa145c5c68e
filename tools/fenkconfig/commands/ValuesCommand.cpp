// values: each property that chooses the files, with every value the tree holds for it, as
// the variants of matrix and check take them; for scripts and the shell completion.

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "commands/Command.h"
#include "device/Variants.h"
#include "output/Diagnostics.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

int runValues(const Options& options) {
    std::vector<Variant> variants;
    std::string log, error;
    bool found = findVariants(deviceOf(options), false, &variants, &log, &error);
    fputs(log.c_str(), stderr);  // escaped already, by the child's diagnostics
    if (!found) {
        printDiagnostic(error);
        return kTroubleStatus;
    }
    std::set<std::pair<std::string, std::string>> known;
    std::vector<std::pair<std::string, std::string>> seen;
    for (const Variant& variant : variants) {
        for (const auto& property : variant.properties) {
            if (known.insert(property).second) seen.push_back(property);
        }
    }
    // Variants come in name order, so each property's values already do.
    std::stable_sort(seen.begin(), seen.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& property : seen) {
        printf("%s=%s\n", escaped(property.first).c_str(), escaped(property.second).c_str());
    }
    return 0;
}

}  // namespace

const Command kValuesCommand = {
        "values", "",
        "each property that chooses the files, with every value\n"
        "the tree holds for it, as NAME=VALUE, one per line",
        0, 0, "values takes no argument", nullptr, runValues};

}  // namespace fenkconfig
