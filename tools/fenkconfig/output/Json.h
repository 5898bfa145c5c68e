#pragma once

// What every --json form shares.

#include <string>

#include <nlohmann/json.hpp>

namespace fenkconfig {

using Json = nlohmann::ordered_json;

// Returns value as indented JSON text; bytes that are not UTF-8 become U+FFFD, and DEL, C1 and
// bidirectional controls are written as \uNNNN.
std::string jsonText(const Json& value);

// Returns name as a JSON string, or null for nullptr.
Json nameOrNull(const char* name);

}  // namespace fenkconfig
