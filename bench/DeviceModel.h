#pragma once

// A generated device for the benchmarks: three layers of feature files whose
// features interleave, written under a fresh device root, plus the same data
// as plain standard containers for the floors.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <hostplatform/HostDevice.h>

namespace fenkbench {

// feature name -> full attribute key -> value, as a file lists them.
using LayerModel = std::map<std::string, std::map<std::string, std::string>>;

struct Device {
    size_t features = 0;  // base features
    std::unique_ptr<android::host::HostDevice> host;  // the root the files are written under
    std::string basePath, overlayPath, xgmPath;       // host paths of the three files
    std::string baseDevicePath, overlayDevicePath, xgmDevicePath;  // and their device paths
    size_t fileBytes = 0;                        // the three files together
    size_t distinctFeatures = 0;                 // features of all layers together
    LayerModel base, overlay, xgm;

    std::string baseOnly;  // supported, held by the base layer only
    std::string xgmHit;    // supported, held by the xgm layer (and base)
    std::string miss;      // held by no layer
    std::string attribute; // an attribute of baseOnly, in the base layer
    std::vector<std::string> sortedBaseNames;
};

// Writes the three files of a device with n base features of perFeature attributes each
// (fenk-support among them, at most 10) under a fresh device root.
Device makeDevice(size_t n, size_t perFeature = 10);

// Returns what getAllFenkFeature gives for the device: each supported feature's entries, the
// highest layer's value winning, joined in key order.
std::string listingText(const Device& device);

// Boots the device: the host platform maps device paths under its root and holds only the
// properties that select the three files.
void selectDevice(const Device& device);

}  // namespace fenkbench
