#pragma once

// Evaluations in processes of their own. The library keeps process-wide state (the shared
// instance, the OEM overlay path once detected) and the load writes ro. properties, which are
// write-once; a forked child starts from this process's untouched state and takes its own
// with it when it ends.

#include <functional>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>

#include "device/ChildResult.h"
#include "device/Device.h"
#include "device/DeviceSettings.h"

namespace fenkconfig {

// One evaluation: the device it sets up, and how messages name it.
struct ChildRun {
    DeviceSettings device;
    std::string label;
};

// What a child gave back: its encoded result, or why there is none, and what it wrote on
// stderr.
struct ChildAnswer {
    bool done = false;
    std::string bytes;  // when done
    std::string error;  // one line, when not done
    std::string log;
};

// The child's work on its set-up device; fills *out.
using ChildWork = std::function<void(const DeviceSettings& device, ResultWriter* out)>;

// The most children that the runner starts at once, and so the largest -j.
constexpr int kMaxJobs = 256;

// Returns how many CPUs this process may run on, at most kMaxJobs: the default number of jobs.
int defaultJobs();

// Takes a run's index and its child's answer.
using TakeAnswer = std::function<void(size_t run, ChildAnswer&& answer)>;

// Runs each run's work in a child of its own, on the device that the run sets up, up
// to jobs children at once (0: defaultJobs()), each registered as a live child. Hands each
// answer to take in the runs' order, as soon as it and those before it are in; an answer is not
// done when the child could not start, the set-up failed, an image could not be read where the
// load reached, or the child did not end normally.
void runChildren(const std::vector<ChildRun>& runs, const ChildWork& work, int jobs, const TakeAnswer& take);

// A child's decoded result, or why there is none.
template <typename Result>
struct Answer {
    bool done = false;
    Result result;      // when done
    std::string error;  // one line, when not done
    std::string log;    // what the child wrote on stderr
};

// The child's work on its set-up device; fills *out. Result has encode(ResultWriter*) const and
// decode(ResultReader*), which returns false for bytes that encode did not make.
template <typename Result>
using DeviceWork = std::function<void(const DeviceSettings& device, Result* out)>;

// Runs work as runChildren does and hands each decoded result to take, in the runs' order.
template <typename Result>
void runOnDevicesInOrder(const std::vector<ChildRun>& runs, const DeviceWork<Result>& work, int jobs,
                         const std::function<void(size_t, Answer<Result>&&)>& take) {
    auto child = [&work](const DeviceSettings& device, ResultWriter* out) {
        Result result;
        work(device, &result);
        result.encode(out);
    };
    runChildren(runs, child, jobs, [&take](size_t run, ChildAnswer&& answer) {
        Answer<Result> mine;
        mine.error = std::move(answer.error);
        mine.log = std::move(answer.log);
        if (answer.done) {
            ResultReader reader(answer.bytes);
            mine.done = mine.result.decode(&reader) && reader.atEnd();
            if (!mine.done) mine.error = "the store's process ended without an answer";
        }
        take(run, std::move(mine));
    });
}

// Runs work as runOnDevicesInOrder does; returns one answer per run, in the runs' order.
template <typename Result>
std::vector<Answer<Result>> runOnDevices(const std::vector<ChildRun>& runs,
                                         const DeviceWork<Result>& work, int jobs) {
    std::vector<Answer<Result>> answers;
    runOnDevicesInOrder<Result>(runs, work, jobs,
                                [&answers](size_t, Answer<Result>&& answer) { answers.push_back(std::move(answer)); });
    return answers;
}

// The work on the store, the same shape as a command that runs on one; fills *out.
template <typename Result>
using StoreWork = std::function<void(android::FeatureConfigStore& store, const DeviceSettings& device,
                                     Result* out)>;

// Returns work as the work on each run's device: on the store that the device loads.
template <typename Result>
DeviceWork<Result> onLoadedStore(StoreWork<Result> work) {
    return [work](const DeviceSettings& device, Result* out) { work(*loadedStore(), device, out); };
}

}  // namespace fenkconfig
