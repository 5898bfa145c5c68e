#pragma once

// The work of a command on every variant of a tree, each variant's store in a child of its own,
// -j of them at once, and what they wrote on stderr said once.

#include <string>
#include <vector>

#include "device/ChildProcess.h"
#include "device/Variants.h"
#include "output/Diagnostics.h"
#include "output/RunLogs.h"

namespace fenkconfig {

// A variant and its child's answer.
template <typename Result>
struct VariantAnswer {
    Variant variant;
    Answer<Result> answer;
};

// Runs work on the store of every variant of the tree that options set up (with onlyThis, the
// one variant that the options give). Prints what the children wrote on stderr once, as RunLogs
// does, then "fenkconfig: VARIANT: ERROR" for each variant whose child failed. Returns true with
// one answer per variant, in strcmp order of their names; false with *error, one line, when the
// variants cannot be found.
template <typename Result>
bool runOnVariants(const Options& options, bool onlyThis, const StoreWork<Result>& work,
                   std::vector<VariantAnswer<Result>>* out, std::string* error) {
    std::vector<Variant> variants;
    std::string setUpLog;
    bool found = findVariants(options, onlyThis, &variants, &setUpLog, error);
    std::vector<ChildRun> runs;
    std::vector<std::string> labels;
    for (const Variant& variant : variants) {
        runs.push_back({onlyThis ? options : withVariant(options, variant), variantName(variant)});
        labels.push_back(runs.back().label);
    }
    std::vector<Answer<Result>> answers = runOnStores(runs, work, options.jobs);
    RunLogs logs(labels, "variant", "variants");
    logs.addSetUp(setUpLog);
    for (size_t i = 0; i < answers.size(); ++i) logs.add(i, answers[i].log);
    logs.print(options.verbosity);
    for (size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i].done) printDiagnostic(runs[i].label + ": " + answers[i].error);
        out->push_back({std::move(variants[i]), std::move(answers[i])});
    }
    return found;
}

}  // namespace fenkconfig
