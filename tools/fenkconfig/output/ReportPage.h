#pragma once

// The report's page: the hand-written page (report.html, built into the program) with the
// report's data in it.

#include <cstdio>
#include <functional>

#include "output/Json.h"

namespace fenkconfig {

// Writes the page to out, with the data that writeData writes, as the page's script-safe JSON,
// where the page takes it.
void writeReportPage(std::FILE* out, const std::function<void(JsonWriter& data)>& writeData);

}  // namespace fenkconfig
