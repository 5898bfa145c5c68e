#pragma once

// Notes on stderr for the mistakes that give a plausible answer: a property that names a file
// the tree lacks or that the device ignores, a feature or attribute that no loaded layer holds,
// a device on which nothing loaded.

#include <optional>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>

#include "Options.h"

namespace fenkconfig {

// Returns the value that the load read for the property name, or nothing when it read none.
std::optional<std::string> readByLoad(const char* name);

// Says, for each of the SKU, the OEM name and the region that chose a file the tree lacks or
// the load passes over, which file the load took instead and what the tree holds, nearest
// first; that an all-in-one device's empty OEM name puts its overlay at /oem//etc; and, as
// noteIgnoredChoices does, what the load did not read.
void noteMissingChoices(android::FeatureConfigStore& store);

// Says, when the device ignores the OEM name (not all-in-one) or the region (the xgm scheme off)
// that the properties set, what it would have chosen.
void noteIgnoredChoices(bool allInOne, bool xgmOn);

// Says that an all-in-one device's empty OEM name makes the overlay /oem//etc/fenk_config.ini,
// and what that is in the tree.
void noteEmptyOemName();

// Returns why the load passes over path, a file that the tree holds, where nothing else says
// it: longer than the load's buffer of limit bytes, or (mustRead) not readable; "" when it
// takes it.
std::string passedOver(const std::string& path, size_t limit, bool mustRead);

// Says, for each --prop and --to-prop that names no property the load reads but one near it,
// the one it was likely meant for and the file its value would choose there.
void noteUnreadProperties(const Options& options);

// Says when the command takes the workstation's / as the device tree, having no --root,
// $ANDROID_PRODUCT_OUT or --image.
void noteWorkstationRoot(const Options& options);

// Says, when no layer loaded at all, that nothing was loaded and where the base file was
// looked for. Returns true when no layer loaded.
bool noteNothingLoaded(android::FeatureConfigStore& store);

// Says so when no loaded layer holds feature, with the nearest names that one does hold.
// Returns true when a loaded layer holds it.
bool noteUnheldFeature(android::FeatureConfigStore& store, const std::string& feature);

// Says so when no loaded layer gives the held feature the attribute, with the nearest of the
// feature's attribute names.
void noteUnheldAttribute(android::FeatureConfigStore& store, const std::string& feature,
                         const std::string& attribute);

// Returns the names nearest to feature among those that a loaded layer holds.
std::vector<std::string> nearFeatures(android::FeatureConfigStore& store, const std::string& feature);

// Returns true when a loaded layer gives some feature the attribute; false with *near set to the
// nearest of the attribute names that loaded layers give.
bool attributeHeld(android::FeatureConfigStore& store, const std::string& attribute,
                   std::vector<std::string>* near);

}  // namespace fenkconfig
