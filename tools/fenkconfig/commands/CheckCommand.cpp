// check [--this]: the published ro.vendor. properties that the store's answers contradict, and
// the features enabled by a layer that leaves out fenk-support, in every variant, by cause.

#include <cstdio>

#include "commands/Command.h"
#include "commands/Contradictions.h"
#include "commands/VariantRuns.h"
#include "output/Counts.h"
#include "output/Diagnostics.h"
#include "output/NearNames.h"
#include "output/Sarif.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

// Returns the closing line: "3 findings (2 causes) in 2 of 1,705 variants", "no findings in 12
// variants", and how many variants could not be checked.
std::string summary(const FindingGroups& found, size_t variantsWith, size_t checked, size_t failed) {
    std::string text;
    if (found.findings() == 0) {
        text = "no findings in " + counted(checked, "variant", "variants");
    } else {
        text = counted(found.findings(), "finding", "findings");
        if (found.groups().size() != found.findings()) {
            text += " (" + counted(found.groups().size(), "cause", "causes") + ")";
        }
        text += " in " + (checked == 1 ? std::string() : countText(variantsWith) + " of ") +
                counted(checked, "variant", "variants");
    }
    if (failed > 0) text += "; " + counted(failed, "variant", "variants") + " not checked";
    return text;
}

// FILE:LINE: FINDING; the other lines that gave it; where it was found, and the variants when
// that does not tell them (under -v always).
void printGroup(const FindingGroup& group, const std::vector<Variant>& checked, const FoundInVariants& foundIn,
                int verbosity) {
    std::string first = placeText(group.places.front());
    printf("%s%s\n", first.empty() ? "" : (escaped(first) + ": ").c_str(), group.finding.text.c_str());
    if (group.places.size() > 1) {
        std::vector<std::string> others;
        for (size_t i = 1; i < group.places.size(); ++i) others.push_back(placeText(group.places[i]));
        printf("  also from %s\n", namesList(others, verbosity > 0 ? others.size() : 3).c_str());
    }
    FoundIn found = foundIn(group.variants);
    bool listed = found.listed || verbosity > 0;
    printf("  %s%s\n", found.text.c_str(), listed ? ":" : "");
    if (!listed) return;
    for (size_t v : group.variants) printf("    %s\n", escaped(variantName(checked[v])).c_str());
}

SarifResult sarifResult(const FindingGroup& group, const std::vector<Variant>& checked,
                        const FoundInVariants& foundIn) {
    const Contradiction& c = group.finding;
    SarifResult result{c.rule, true, c.text + " (" + foundIn(group.variants).text + ")",
                       {c.file, c.line}, {}, {}};
    // The first place is the finding's own; the others gave it in other variants.
    for (size_t i = 1; i < group.places.size(); ++i) result.related.push_back({group.places[i].file, group.places[i].line});
    for (size_t v : group.variants) result.variants.push_back(variantName(checked[v]));
    return result;
}

int runCheck(const Options& options) {
    StoreWork<Contradictions> work = [](FeatureConfigStore& store, const DeviceSettings&,
                                        Contradictions* out) {
        out->found = findContradictions(store);
    };
    std::vector<VariantAnswer<Contradictions>> answers;
    std::string error;
    if (!runOnVariants(options, options.thisVariant, work, &answers, &error)) {
        printDiagnostic(error);
        return kTroubleStatus;
    }
    // Only the variants checked count: one that failed is said apart.
    FindingGroups found;
    std::vector<Variant> checked;
    size_t variantsWith = 0;
    for (const VariantAnswer<Contradictions>& a : answers) {
        if (!a.answer.done) continue;
        found.add(checked.size(), a.answer.result.found);
        checked.push_back(a.variant);
        if (!a.answer.result.found.empty()) ++variantsWith;
    }
    size_t failed = answers.size() - checked.size();
    FoundInVariants foundIn(checked);
    if (options.sarif) {
        std::vector<SarifRule> rules;
        for (const ContradictionRule& rule : contradictionRules()) rules.push_back({rule.id, rule.description});
        std::vector<SarifResult> results;
        for (const FindingGroup& group : found.groups()) results.push_back(sarifResult(group, checked, foundIn));
        printf("%s\n", sarifText(rules, results).c_str());
    } else {
        for (const FindingGroup& group : found.groups()) printGroup(group, checked, foundIn, options.verbosity);
        printf("%s\n", summary(found, variantsWith, checked.size(), failed).c_str());
    }
    return failed > 0 ? kTroubleStatus : found.findings() > 0 ? 1 : 0;
}

}  // namespace

const Command kCheckCommand = {
        "check", "",
        "published ro.vendor. properties that the store\n"
        "contradicts, and features that a layer enables by\n"
        "leaving out fenk-support, in every variant, by cause;\n"
        "exit status 1 if any",
        0, 0, "check takes no argument", nullptr, runCheck};

}  // namespace fenkconfig
