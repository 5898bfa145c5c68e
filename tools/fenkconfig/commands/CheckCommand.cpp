// check [--this]: the published ro.vendor. properties that the store's answers contradict,
// in every variant.

#include <cstdio>

#include "device/ChildProcess.h"
#include "commands/Command.h"
#include "commands/Contradictions.h"
#include "output/Text.h"
#include "device/Variants.h"
#include "output/Diagnostics.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

int runCheck(const Options& options) {
    std::vector<Variant> variants;
    std::string error;
    if (!findVariants(options, options.thisVariant, &variants, &error)) {
        printDiagnostic(error);
        return kTroubleStatus;
    }
    std::vector<ChildRun> runs;
    for (const Variant& variant : variants) {
        runs.push_back({options.thisVariant ? options : withVariant(options, variant),
                        variantName(variant)});
    }
    StoreWork<Contradictions> work = [](FeatureConfigStore& store, const Options&,
                                        Contradictions* out) {
        out->found = findContradictions(store);
    };
    std::vector<Answer<Contradictions>> answers = runOnStores(runs, work);
    std::vector<std::string> findings;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (!answers[i].done) {
            printDiagnostic(runs[i].label + ": " + answers[i].error);
            return kTroubleStatus;
        }
        for (const Contradiction& c : answers[i].result.found) {
            findings.push_back(escaped(runs[i].label) + ": " + c.text);
        }
    }
    for (const std::string& finding : findings) printf("%s\n", finding.c_str());
    return findings.empty() ? 0 : 1;
}

}  // namespace

const Command kCheckCommand = {
        "check", "",
        "published ro.vendor. properties that the store\n"
        "contradicts, in every variant; exit status 1 if any",
        0, 0, "check takes no argument", nullptr, runCheck};

}  // namespace fenkconfig
