/*
 * Runs each device's work in a child process of its own, with one private folder and one set of
 * open images prepared beforehand for all of them. The children inherit both, so the order is
 * folder, descriptors, then runChildren.
 */
#include "device/DeviceRuns.h"

#include <android-base/scopeguard.h>

#include "device/Images.h"
#include "device/PrivateFolder.h"

namespace fenkconfig {

void runOnEachDevice(const std::vector<ChildRun>& runs, const EncodedWork& work, int jobs, const TakeAnswer& take) {
    std::string error;
    // Made now, so that each child's own folder is made inside it and goes with it.
    if (!runs.empty() && !makePrivateFolder(&error)) {
        // No child starts without the folder, yet take still gets one answer per run, each with
        // the same error.
        for (size_t run = 0; run < runs.size(); ++run) {
            ChildAnswer answer;
            answer.error = error;
            take(run, std::move(answer));
        }
        return;
    }
    ChildWork child = [&runs, &work](size_t run, std::string* answer, std::string* error) {
        auto removeFolder = android::base::make_scope_guard(removePrivateFolder);  // _exit leaves it otherwise
        const DeviceSettings& device = runs[run].device;
        if (!setUpDevice(device, error)) return false;
        *answer = work(device);
        // Asked only after the work, because the load reads the images as it goes: bytes made from
        // a failed read must not count as an answer.
        if (!imageReadFailed()) return true;
        *error = "a partition image could not be read where the load reached";
        return false;
    };
    std::vector<int> keep = privateFolderDescriptors();
    std::vector<int> images = imageDescriptors();
    keep.insert(keep.end(), images.begin(), images.end());
    runChildren(runs.size(), child, keep, jobs, take);
}

}  // namespace fenkconfig
