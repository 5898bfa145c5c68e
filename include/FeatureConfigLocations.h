#pragma once

// Which file each layer would come from, as the load chooses it: functions of the properties'
// values and of the files on the device, with no state and no log lines, so that a tool can ask
// them of any variant of a device and get the load's own answer.

#include <string>

namespace android {

// Returns the SKU's base file: kSkuConfigPrefix, the SKU and kSkuConfigSuffix.
std::string skuConfigPath(const std::string& sku);
// Returns true when the load takes path as the base file: it is shorter than a property value
// may be (the load composes it in a buffer of that size) and it exists.
bool takesSkuConfig(const std::string& path);

// Returns true when value, that of kOemAllInOneProperty, makes the device all-in-one: exactly
// kOemAllInOneValue.
bool isOemAllInOne(const std::string& value);
// Returns an all-in-one device's overlay file: kOemDirectory, the OEM name and kOemConfigSuffix.
std::string oemConfigPath(const std::string& oemName);

// Returns the region's xgm file: the region directory, the region and kXgmConfigSuffix, joined
// without a separator.
std::string regionConfigPath(const std::string& regionDir, const std::string& region);
// Returns true when the load takes path as the xgm file: it fits the load's buffer of twice a
// property value and it is readable.
bool takesXgmConfig(const std::string& path);

}  // namespace android
