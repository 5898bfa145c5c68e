// The library's process-wide objects. They are set up in this order when the
// library is loaded and torn down in reverse: the shared instance (the store
// lives on while a client holds it), then the OEM path. The lock is never torn
// down, since a client thread holding the store may still query it at exit, and
// locking a destroyed mutex aborts the process on a device.

#include <FeatureConfigNames.h>
#include <FeatureConfigStore.h>

#include "ConfigLocations.h"

namespace android {

std::string sOemConfigPath;
std::shared_ptr<FeatureConfigStore> FeatureConfigStore::s_instance;
Mutex& FeatureConfigStore::mMapLock = *new Mutex;

const char* sOverlayConfigPath = kDefaultOverlayConfigPath;

}  // namespace android
