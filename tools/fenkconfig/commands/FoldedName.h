#pragma once

// Names as the store keys them, so that what the tool looks up is what the store holds.

#include <string>

namespace fenkconfig {

// Returns name folded to lower case, as the store folds feature and attribute names.
std::string folded(const std::string& name);

}  // namespace fenkconfig
