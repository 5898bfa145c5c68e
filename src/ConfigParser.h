#pragma once

// The parser as a load uses it: the layers of one load share their equal texts, so the load
// hands its pool down instead of the store keeping one.

#include <stdint.h>

#include <FeatureConfigStore.h>

#include "StringPool.h"

namespace android {

// Adds the sections of path to map as parseConfig does, taking every text through pool.
// Returns true when at least one section was read.
bool parseLayer(const char* path, dictionary*& dict, LayerMap& map, bool& parsed, bool& exists,
                int32_t& sectionNum, StringPool& pool);

}  // namespace android
