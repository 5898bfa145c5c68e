#pragma once

// Evaluations in processes of their own. The library keeps process-wide state (the shared
// instance, the OEM overlay path once detected) and the load writes ro. properties, which are
// write-once; a forked child starts from this process's untouched state and takes its own
// with it when it ends.

#include <functional>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>

#include "device/ChildProcess.h"
#include "device/Device.h"
#include "device/DeviceSettings.h"
#include "device/Fields.h"

namespace fenkconfig {

// One evaluation: the device it sets up, and how messages name it.
struct ChildRun {
    DeviceSettings device;
    std::string label;
};

// The child's work on its set-up device: returns its answer's bytes.
using EncodedWork = std::function<std::string(const DeviceSettings& device)>;

// Runs each run's work in a child of its own, on the device that the run sets up, up to jobs
// children at once (0: one per CPU), as runChildren does. An answer is not done also when the
// set-up failed or an image could not be read where the load reached.
void runOnEachDevice(const std::vector<ChildRun>& runs, const EncodedWork& work, int jobs, const TakeAnswer& take);

// A child's decoded result, or why there is none.
template <typename Result>
struct Answer {
    bool done = false;
    Result result;      // when done
    std::string error;  // one line, when not done
    std::string log;    // what the child wrote on stderr
};

// The child's work on its set-up device; fills *out. Result lists its fields as Fields.h says.
template <typename Result>
using DeviceWork = std::function<void(const DeviceSettings& device, Result* out)>;

// Runs work as runOnEachDevice does and hands each decoded result to take, in the runs' order.
template <typename Result>
void runOnDevicesInOrder(const std::vector<ChildRun>& runs, const DeviceWork<Result>& work, int jobs,
                         const std::function<void(size_t, Answer<Result>&&)>& take) {
    auto child = [&work](const DeviceSettings& device) {
        Result result;
        work(device, &result);
        return encodeFields(result);
    };
    runOnEachDevice(runs, child, jobs, [&take](size_t run, ChildAnswer&& answer) {
        Answer<Result> mine;
        mine.error = std::move(answer.error);
        mine.log = std::move(answer.log);
        if (answer.done) {
            mine.done = decodeFields(answer.bytes, &mine.result);
            if (!mine.done) mine.error = kNoAnswer;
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
