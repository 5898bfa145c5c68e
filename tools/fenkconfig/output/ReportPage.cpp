/*
 * Writes the built-in page in three steps: the part before the marker, the data that the callback
 * streams through a JsonWriter, and the part after it.
 */
#include "output/ReportPage.h"

#include <cstring>
#include <string_view>

#include "output/Text.h"

namespace fenkconfig {

// Generated at build time from report.html, which holds kDataMarker exactly once.
extern const unsigned char kReportPage[];
extern const size_t kReportPageSize;

namespace {

constexpr char kDataMarker[] = "@REPORT_DATA@";

}  // namespace

void writeReportPage(std::FILE* out, const std::function<void(JsonWriter& data)>& writeData) {
    std::string_view page(reinterpret_cast<const char*>(kReportPage), kReportPageSize);
    // The marker must be in the page, since both cuts are made from this position.
    size_t at = page.find(kDataMarker);
    fwrite(page.data(), 1, at, out);
    JsonWriter data(out, JsonWriter::Form::kScriptSafe);
    writeData(data);
    std::string_view after = page.substr(at + strlen(kDataMarker));
    fwrite(after.data(), 1, after.size(), out);
}

}  // namespace fenkconfig
