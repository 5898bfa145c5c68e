// check [--this]: the published ro.vendor. properties that the store's answers contradict,
// in every variant.

#include <cstdio>

#include "commands/Command.h"
#include "commands/Contradictions.h"
#include "commands/VariantRuns.h"
#include "output/Counts.h"
#include "output/Diagnostics.h"
#include "output/Sarif.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

// Returns the closing line: "3 findings in 2 of 1,705 variants", "no findings in 12 variants",
// and how many variants could not be checked.
std::string summary(size_t findings, size_t variantsWith, size_t checked, size_t failed) {
    std::string text;
    if (findings == 0) {
        text = "no findings in " + counted(checked, "variant", "variants");
    } else {
        text = counted(findings, "finding", "findings") + " in " +
               (checked == 1 ? std::string() : countText(variantsWith) + " of ") +
               counted(checked, "variant", "variants");
    }
    if (failed > 0) text += "; " + counted(failed, "variant", "variants") + " not checked";
    return text;
}

int runCheck(const Options& options) {
    StoreWork<Contradictions> work = [](FeatureConfigStore& store, const Options&,
                                        Contradictions* out) {
        out->found = findContradictions(store);
    };
    std::vector<VariantAnswer<Contradictions>> answers;
    std::string error;
    if (!runOnVariants(options, options.thisVariant, work, &answers, &error)) {
        printDiagnostic(error);
        return kTroubleStatus;
    }
    size_t findings = 0, variantsWith = 0, failed = 0;
    std::vector<SarifResult> results;
    for (const VariantAnswer<Contradictions>& a : answers) {
        if (!a.answer.done) {
            ++failed;
            continue;
        }
        std::string name = escaped(variantName(a.variant));
        for (const Contradiction& c : a.answer.result.found) {
            if (options.sarif) {
                results.push_back({c.rule, true, name + ": " + c.text, c.file, c.line});
            } else {
                printf("%s: %s\n", name.c_str(), c.text.c_str());
            }
        }
        findings += a.answer.result.found.size();
        if (!a.answer.result.found.empty()) ++variantsWith;
    }
    if (options.sarif) {
        std::vector<SarifRule> rules;
        for (const ContradictionRule& rule : contradictionRules()) rules.push_back({rule.id, rule.description});
        printf("%s\n", sarifText(rules, results).c_str());
    } else {
        printf("%s\n", summary(findings, variantsWith, answers.size() - failed, failed).c_str());
    }
    return failed > 0 ? kTroubleStatus : findings > 0 ? 1 : 0;
}

}  // namespace

const Command kCheckCommand = {
        "check", "",
        "published ro.vendor. properties that the store\n"
        "contradicts, in every variant; exit status 1 if any",
        0, 0, "check takes no argument", nullptr, runCheck};

}  // namespace fenkconfig
