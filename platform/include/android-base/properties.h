#pragma once

#include <string>

namespace android {
namespace base {

// Returns the value of key, or default_value if the property is empty or doesn't exist.
std::string GetProperty(const std::string& key, const std::string& default_value);

}  // namespace base
}  // namespace android
