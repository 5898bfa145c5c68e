// A body is a CBOR map: "m" names the type of message, the other keys its fields. File bytes
// go as a byte string; names and texts as text strings of the bytes they hold.

#include "device/Messages.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace fenkconfig {

namespace {

using Cbor = nlohmann::json;

// Neither the CBOR writer nor the reader checks strings for UTF-8, so a file name that is not
// valid UTF-8 passes through unchanged.
std::string bodyOf(const Cbor& message) {
    std::vector<uint8_t> bytes = Cbor::to_cbor(message);
    return std::string(bytes.begin(), bytes.end());
}

// Returns the fields of body when it is a message of type, or a discarded value.
Cbor fieldsOf(const std::string& body, const char* type) {
    // Strict, so bytes left over after the map make the body invalid; without exceptions, so
    // malformed input comes back as a discarded value instead of a throw.
    Cbor message = Cbor::from_cbor(body, true, false);
    if (message.is_discarded() || !message.is_object()) return Cbor(Cbor::value_t::discarded);
    auto named = message.find("m");
    // Keys are reused between messages ("f" is a list in holdings but a number in lookUp), so the
    // type must match before a field is read. get_ref throws on anything but a string, hence the
    // is_string test ahead of it.
    if (named == message.end() || !named->is_string() || named->get_ref<const std::string&>() != type) {
        return Cbor(Cbor::value_t::discarded);
    }
    return message;
}

bool getText(const Cbor& fields, const char* key, std::string* out) {
    auto field = fields.find(key);
    if (field == fields.end() || !field->is_string()) return false;
    *out = field->get_ref<const std::string&>();
    return true;
}

template <typename Number>
bool getNumber(const Cbor& fields, const char* key, Number* out) {
    auto field = fields.find(key);
    // Negative numbers and floats fail here, even one such as 3.0.
    if (field == fields.end() || !field->is_number_unsigned()) return false;
    uint64_t value = field->get<uint64_t>();
    // Refuses a value too large for Number rather than let the cast wrap it: for a uint32_t,
    // 4294967296 would otherwise become 0.
    if (value > static_cast<uint64_t>(std::numeric_limits<Number>::max())) return false;
    *out = static_cast<Number>(value);
    return true;
}

bool getBytes(const Cbor& fields, const char* key, std::string* out) {
    auto field = fields.find(key);
    // A text string under this key is refused too, so the encoder must wrap file bytes in
    // Cbor::binary.
    if (field == fields.end() || !field->is_binary()) return false;
    const std::vector<uint8_t>& bytes = field->get_binary();
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// A non-string item ends the loop with the earlier items already in *out, so *out is to be used
// only after true.
bool getTexts(const Cbor& fields, const char* key, std::vector<std::string>* out) {
    auto field = fields.find(key);
    if (field == fields.end() || !field->is_array()) return false;
    out->clear();
    for (const Cbor& item : *field) {
        if (!item.is_string()) return false;
        out->push_back(item.get_ref<const std::string&>());
    }
    return true;
}

// The highest number that decode takes for an entry's type; an enumerator added after it is
// refused until this moves along.
constexpr auto kLastType = ImageEntry::Type::kSocket;

}  // namespace

std::string encode(const Holdings& message) {
    // Starts as an array, not null, so that an empty list still encodes as the array that decode
    // insists on.
    Cbor fileSystems = Cbor::array();
    for (const Holdings::FileSystem& fs : message.fileSystems) fileSystems.push_back({{"n", fs.name}, {"l", fs.label}});
    return bodyOf({{"m", "holdings"}, {"f", fileSystems}, {"o", message.notes}});
}

// File systems are appended as they are read, so a false return can leave *out partly filled.
bool decode(const std::string& body, Holdings* out) {
    Cbor fields = fieldsOf(body, "holdings");
    auto fileSystems = fields.is_discarded() ? fields.end() : fields.find("f");
    if (fields.is_discarded() || fileSystems == fields.end() || !fileSystems->is_array()) return false;
    out->fileSystems.clear();
    for (const Cbor& fs : *fileSystems) {
        Holdings::FileSystem one;
        if (!fs.is_object() || !getText(fs, "n", &one.name) || !getText(fs, "l", &one.label)) return false;
        out->fileSystems.push_back(std::move(one));
    }
    return getTexts(fields, "o", &out->notes);
}

std::string encode(const Failure& message) { return bodyOf({{"m", "failure"}, {"t", message.text}}); }

bool decode(const std::string& body, Failure* out) {
    Cbor fields = fieldsOf(body, "failure");
    return !fields.is_discarded() && getText(fields, "t", &out->text);
}

std::string encode(const LookUpRequest& message) {
    return bodyOf({{"m", "lookUp"}, {"f", message.fileSystem}, {"p", message.path}});
}

bool decode(const std::string& body, LookUpRequest* out) {
    Cbor fields = fieldsOf(body, "lookUp");
    return !fields.is_discarded() && getNumber(fields, "f", &out->fileSystem) && getText(fields, "p", &out->path);
}

std::string encode(const EntryAnswer& message) {
    return bodyOf({{"m", "entry"},
                   {"y", static_cast<unsigned>(message.type)},
                   {"s", message.size},
                   {"t", message.target},
                   {"b", Cbor::binary(std::vector<uint8_t>(message.bytes.begin(), message.bytes.end()))}});
}

bool decode(const std::string& body, EntryAnswer* out) {
    Cbor fields = fieldsOf(body, "entry");
    unsigned type = 0;
    // The number is checked against kLastType before the cast, so out->type never gets a value
    // above the last enumerator.
    if (fields.is_discarded() || !getNumber(fields, "y", &type) || type > static_cast<unsigned>(kLastType)) return false;
    out->type = static_cast<ImageEntry::Type>(type);
    // The size is not compared with the bytes, since a file over kMaxFileBytes is answered with
    // its size alone.
    return getNumber(fields, "s", &out->size) && getText(fields, "t", &out->target) && getBytes(fields, "b", &out->bytes);
}

std::string encode(const ListRequest& message) {
    return bodyOf({{"m", "list"}, {"f", message.fileSystem}, {"p", message.path}, {"x", message.maxNames}});
}

// Checks only that the fields are there, with their types and ranges; whether fileSystem and
// maxNames make sense is left to the caller.
bool decode(const std::string& body, ListRequest* out) {
    Cbor fields = fieldsOf(body, "list");
    return !fields.is_discarded() && getNumber(fields, "f", &out->fileSystem) && getText(fields, "p", &out->path) &&
           getNumber(fields, "x", &out->maxNames);
}

std::string encode(const NamesAnswer& message) { return bodyOf({{"m", "names"}, {"n", message.names}}); }

// An empty array decodes to true with no names, which keeps an empty answer apart from a malformed
// one.
bool decode(const std::string& body, NamesAnswer* out) {
    Cbor fields = fieldsOf(body, "names");
    return !fields.is_discarded() && getTexts(fields, "n", &out->names);
}

}  // namespace fenkconfig
