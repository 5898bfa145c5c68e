#pragma once

// The host side of a run: the device root, the properties and the log, set up
// before the store loads.

#include <memory>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>

#include "device/DeviceSettings.h"

namespace fenkconfig {

// Sets the device tree, reads the --props files (without them, the tree's build.prop files)
// and then the --prop values, later ones overriding earlier ones, sets the properties, and
// sends the store's log to stderr at the chosen verbosity (nothing at 0), and what the device
// tree reports and the reader's complaints always; -v also shows the readers' notes. Returns
// false with *error holding a one-line message when the root is not a directory, an image cannot
// be read or lies where the device mounts nothing, a file or one of its lines cannot be read, or
// a --prop is malformed, naming the option that gave the value. Side B says when side A's --prop
// values hide a value that its own files give.
bool setUpDevice(const DeviceSettings& device, std::string* error);

// Says on stderr when the device's root, named by the option that gave it, holds none of the
// partition folders and no image gives them, naming a folder below it that does (a build's
// out/target/product/NAME).
void noteRootWithoutPartitions(const DeviceSettings& device);

// Returns the partitions a device mounts at the top of its tree, the NAMEs that --image takes
// beside the directories that the xgm properties name; in strcmp order.
const std::vector<std::string>& partitionNames();

// Returns the store that this process loads from the device that setUpDevice set up: the
// shared instance, loaded by the first call.
std::shared_ptr<android::FeatureConfigStore> loadedStore();

// Opens the images of both sides (--image, --to-image) for the run, before any child starts,
// and lowers each option into the partitions it gives (lowerImages), of slot slot. Returns false
// with *error, one line naming the image, when one cannot be read.
bool openRunImages(std::vector<std::string>* images, std::vector<std::string>* sideBImages, char slot,
                   std::string* error);

// Returns the property files that setUpDevice read, imports included, in order.
const std::vector<std::string>& propertyFilesRead();

// Returns where setUpDevice took the property's value from: FILE:LINE or "--prop"; "" when
// nothing gave it one.
std::string propertyOrigin(const std::string& name);

}  // namespace fenkconfig
