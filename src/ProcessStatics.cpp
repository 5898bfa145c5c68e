// The library's process-wide objects. They are set up in this order when the
// library is loaded and torn down in reverse: the lock first, then the shared
// instance (the store lives on while a client holds it), then the OEM path.

#include <FeatureConfigStore.h>

#include "ConfigLocations.h"

namespace android {

std::string sOemConfigPath;
std::shared_ptr<FeatureConfigStore> FeatureConfigStore::s_instance;
Mutex FeatureConfigStore::mMapLock;

const char* sOverlayConfigPath = "/oem/etc/fenk_config.ini";

}  // namespace android
