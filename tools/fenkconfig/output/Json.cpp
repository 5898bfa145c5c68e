#include "output/Json.h"

#include "output/Text.h"

namespace fenkconfig {

std::string jsonText(const Json& value) {
    // File data need not be UTF-8; the strict default would throw on it. Escaped, the controls
    // stay the same characters to a reader and cannot drive a terminal that shows the text.
    return jsonEscaped(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

Json nameOrNull(const char* name) { return name != nullptr ? Json(name) : Json(nullptr); }

}  // namespace fenkconfig
