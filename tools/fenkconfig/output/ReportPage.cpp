#include "output/ReportPage.h"

#include <cstring>

#include "output/Text.h"

namespace fenkconfig {

// Generated at build time from report.html, which holds kDataMarker exactly once.
extern const unsigned char kReportPage[];
extern const size_t kReportPageSize;

namespace {

constexpr char kDataMarker[] = "@REPORT_DATA@";

}  // namespace

std::string scriptSafeJson(const Json& data) {
    std::string text = jsonEscaped(data.dump(-1, ' ', false, Json::error_handler_t::replace));
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // Outside strings JSON has none of these, so each can only be a string's character.
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string reportPage(const Json& data) {
    std::string page(reinterpret_cast<const char*>(kReportPage), kReportPageSize);
    size_t at = page.find(kDataMarker);
    return page.replace(at, strlen(kDataMarker), scriptSafeJson(data));
}

}  // namespace fenkconfig
