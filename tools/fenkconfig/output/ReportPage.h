#pragma once

// The report's page: the hand-written page (report.html, built into the program) with the
// report's data in it.

#include <string>

#include "output/Json.h"

namespace fenkconfig {

// Returns data as compact JSON text that is safe inside a <script> element: '<', '>', '&',
// U+2028 and U+2029 are written as \u escapes, so file data can neither end the element nor
// open markup. Bytes that are not UTF-8 become U+FFFD.
std::string scriptSafeJson(const Json& data);

// Returns the page with data in it.
std::string reportPage(const Json& data);

}  // namespace fenkconfig
