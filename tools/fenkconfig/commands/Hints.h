#pragma once

// Notes on stderr for the mistakes that give a plausible answer: a property that names a file
// the tree lacks, a feature or attribute that no loaded layer holds.

#include <optional>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>

namespace fenkconfig {

// Returns the value that the load read for the property name, or nothing when it read none.
std::optional<std::string> readByLoad(const char* name);

// Says, for each of the SKU, the OEM name and the region that chose a file the tree lacks,
// which file the load took instead and what the tree holds, nearest first.
void noteMissingChoices(android::FeatureConfigStore& store);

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
