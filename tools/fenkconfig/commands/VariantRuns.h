#pragma once

// The work of a command on every variant of a tree, each variant's store in a child of its own,
// -j of them at once, and what they wrote on stderr said once.

#include <functional>
#include <string>
#include <vector>

#include "Options.h"
#include "device/DeviceRuns.h"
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

// Runs work on the store of each run's device, jobs at once. Adds what each run wrote on stderr
// to *logs, and hands each answer to take with the run's index, in the runs' order, as soon as
// it and those before it are in.
template <typename Result>
void runInOrder(const std::vector<ChildRun>& runs, const StoreWork<Result>& work, int jobs, RunLogs* logs,
                const std::function<void(size_t, Answer<Result>&&)>& take) {
    runOnDevicesInOrder<Result>(runs, onLoadedStore(work), jobs, [&](size_t run, Answer<Result>&& answer) {
        logs->add(run, answer.log);
        take(run, std::move(answer));
    });
}

// Runs work on the store of every variant of the tree that options set up (with onlyThis, the
// one variant that the options give), and hands each variant with its child's answer to take, in
// strcmp order of their names, as soon as it and those before it are in. Then prints what the
// children wrote on stderr once, as RunLogs does, and "fenkconfig: VARIANT: ERROR" for each
// variant whose child failed. Returns false with *error, one line, when the variants cannot be
// found.
template <typename Result>
bool runOnVariants(const Options& options, bool onlyThis, const StoreWork<Result>& work,
                   const std::function<void(VariantAnswer<Result>&&)>& take, std::string* error) {
    std::vector<Variant> variants;
    std::string setUpLog;
    DeviceSettings device = deviceOf(options);
    bool found = findVariants(device, onlyThis, &variants, &setUpLog, error);
    std::vector<ChildRun> runs;
    std::vector<std::string> labels;
    for (const Variant& variant : variants) {
        runs.push_back({onlyThis ? device : withVariant(device, variant), variantName(variant)});
        labels.push_back(runs.back().label);
    }
    RunLogs logs(labels, "variant", "variants");
    logs.addSetUp(setUpLog);
    std::vector<std::string> failures;
    runInOrder<Result>(runs, work, options.jobs, &logs, [&](size_t i, Answer<Result>&& answer) {
        if (!answer.done) failures.push_back(runs[i].label + ": " + answer.error);
        take({std::move(variants[i]), std::move(answer)});
    });
    logs.print(options.verbosity);
    for (const std::string& failure : failures) printDiagnostic(failure);
    return found;
}

// Runs work as the runOnVariants above does; fills *out with one answer per variant, in strcmp
// order of their names.
template <typename Result>
bool runOnVariants(const Options& options, bool onlyThis, const StoreWork<Result>& work,
                   std::vector<VariantAnswer<Result>>* out, std::string* error) {
    return runOnVariants<Result>(
            options, onlyThis, work, [out](VariantAnswer<Result>&& answer) { out->push_back(std::move(answer)); },
            error);
}

}  // namespace fenkconfig
