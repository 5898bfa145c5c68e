// check [--this]: the published ro.vendor. properties that the store's answers contradict,
// in every variant.

#include <cstdio>

#include "device/ChildProcess.h"
#include "commands/Command.h"
#include "commands/Contradictions.h"
#include "output/Text.h"
#include "device/Variants.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

int runCheck(const Options& options) {
    std::vector<Variant> variants;
    std::string error;
    if (!findVariants(options, options.thisVariant, &variants, &error)) {
        fprintf(stderr, "fenkconfig: %s\n", error.c_str());
        return kTroubleStatus;
    }
    std::vector<std::string> findings;
    for (const Variant& variant : variants) {
        std::string name = variantName(variant);
        Records records;
        auto work = [](Records* out, std::string*) {
            std::shared_ptr<FeatureConfigStore> store = FeatureConfigStore::getInstance();
            for (const Contradiction& c : findContradictions(*store)) out->push_back({c.text});
            return true;
        };
        if (!runInChild(options.thisVariant ? options : withVariant(options, variant), name, work,
                        &records, &error)) {
            fprintf(stderr, "fenkconfig: %s: %s\n", escaped(name).c_str(), error.c_str());
            return kTroubleStatus;
        }
        for (const Record& record : records) findings.push_back(escaped(name) + ": " + record.at(0));
    }
    for (const std::string& finding : findings) printf("%s\n", finding.c_str());
    return findings.empty() ? 0 : 1;
}

}  // namespace

const Command kCheckCommand = {"check", 0, 0, "check takes no argument", kThisOption, nullptr,
                               runCheck};

}  // namespace fenkconfig
