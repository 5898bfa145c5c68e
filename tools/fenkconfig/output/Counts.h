#pragma once

// Counts as a person reads them in summaries.

#include <cstddef>
#include <string>

namespace fenkconfig {

// Returns n with its thousands grouped by commas: "1,705".
std::string countText(size_t n);

// Returns n and the noun for that count: "1 variant", "1,705 variants".
std::string counted(size_t n, const char* one, const char* many);

}  // namespace fenkconfig
