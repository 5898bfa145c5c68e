#pragma once

// The names a mistyped one was likely meant to be.

#include <string>
#include <vector>

namespace fenkconfig {

// Returns the candidates within a typo's reach of name (edit distance at most a third of its
// length, and at least 2), nearest first, ties in the candidates' order; at most limit of them.
// name itself and names over 256 bytes are never offered.
std::vector<std::string> nearestNames(const std::string& name,
                                      const std::vector<std::string>& candidates, size_t limit = 3);

// Returns names, escaped, joined by ", ": the first limit of them and "and N more" for the rest.
std::string namesList(const std::vector<std::string>& names, size_t limit = 8);

// Returns names with the nearest to name first, the rest in their order.
std::vector<std::string> nearestFirst(const std::string& name, const std::vector<std::string>& names);

}  // namespace fenkconfig
