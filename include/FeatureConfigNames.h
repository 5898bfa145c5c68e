#pragma once

// The names that give the store's files and properties their meaning; the library, its
// tools and its tests all take them from here.

#include <string>

namespace android {

// A feature is supported when this attribute is "1" and disabled when it is "0"; the listing
// also gives it as the value of a supported feature.
constexpr const char kSupportAttribute[] = "fenk-support";
// Joins a feature and one of its attributes in a full attribute key, "camera:max".
constexpr char kAttributeSeparator = ':';
// A feature's attributes are published as properties when this attribute is "1".
constexpr const char kZygoteAttribute[] = "is_support_zygote";
// The prefix of every property published for a zygote feature.
constexpr const char kPublishedPropertyPrefix[] = "ro.vendor.";
// Set to "true" when a load is over.
constexpr const char kReadyProperty[] = "vendor.fenkconfigstore.ready";

// The properties that choose the files: the base file by SKU; the overlay by OEM name on an
// all-in-one device, one whose kOemAllInOneProperty is exactly kOemAllInOneValue; the xgm file
// by region, only when kXgmActivateProperty is true.
constexpr const char kSkuProperty[] = "ro.boot.vendor.fenk.feature_sku";
constexpr const char kOemAllInOneProperty[] = "ro.fenk.oem.all.in.one.support";
constexpr const char kOemAllInOneValue[] = "yes";
constexpr const char kOemNameProperty[] = "ro.boot.oem_name";
constexpr const char kXgmActivateProperty[] = "ro.fenk.xgm.activate";
constexpr const char kRegionProperty[] = "ro.product.country.region";
constexpr const char kRegionDirProperty[] = "ro.xgm.config.regiondir";
constexpr const char kFenkDirProperty[] = "ro.xgm.config.fenkdir";

// The files: the SKU's base file is kSkuConfigPrefix, the SKU and kSkuConfigSuffix, else the
// default; an all-in-one overlay is kOemDirectory, the OEM name and kOemConfigSuffix, else the
// default; an xgm file is the region directory and the region, or the fallback directory,
// followed by kXgmConfigSuffix.
constexpr const char kSkuConfigPrefix[] = "/vendor/etc/fenk_config_";
constexpr const char kSkuConfigSuffix[] = ".ini";
constexpr const char kDefaultBaseConfigPath[] = "/vendor/etc/fenk_config.ini";
constexpr const char kDefaultOverlayConfigPath[] = "/oem/etc/fenk_config.ini";
constexpr const char kOemDirectory[] = "/oem/";
constexpr const char kOemConfigSuffix[] = "/etc/fenk_config.ini";
constexpr const char kXgmConfigSuffix[] = "/feature_config/fenk_config.ini";

// Returns the full attribute key of feature's attribute: feature, kAttributeSeparator, attribute.
inline std::string attributeKey(const std::string& feature, const std::string& attribute) {
    return feature + kAttributeSeparator + attribute;
}

// Returns the attribute name of key when it is a full attribute key of feature, else key itself.
inline std::string attributeOfKey(const std::string& key, const std::string& feature) {
    bool ofFeature = key.size() > feature.size() && key.compare(0, feature.size(), feature) == 0 &&
                     key[feature.size()] == kAttributeSeparator;
    return ofFeature ? key.substr(feature.size() + 1) : key;
}

}  // namespace android
