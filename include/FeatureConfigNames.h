#pragma once

// The names that give the store's files and properties their meaning; the library, its
// tools and its tests all take them from here.

namespace android {

// A feature is supported when this attribute is "1" and disabled when it is "0"; the listing
// also gives it as the value of a supported feature.
constexpr const char kSupportAttribute[] = "fenk-support";
// A feature's attributes are published as properties when this attribute is "1".
constexpr const char kZygoteAttribute[] = "is_support_zygote";
// The prefix of every property published for a zygote feature.
constexpr const char kPublishedPropertyPrefix[] = "ro.vendor.";
// Set to "true" when a load is over.
constexpr const char kReadyProperty[] = "vendor.fenkconfigstore.ready";

}  // namespace android
