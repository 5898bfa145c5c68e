/*
 * Encodes and decodes the CBOR pieces that the templates in Fields.h build on: item heads, byte
 * strings and booleans. The writer appends to one string; the reader moves mAt forward over a view
 * it does not own, checking what is left before each access. A failed read can leave mAt partway
 * through an item, so a reader is finished once it has returned false.
 */
#include "device/Fields.h"

namespace fenkconfig {

namespace {

constexpr uint8_t kSimple = 7;
constexpr uint8_t kFalse = 20, kTrue = 21;

}  // namespace

bool FieldWriter::head(uint8_t major, uint64_t value) {
    uint8_t first = static_cast<uint8_t>(major << 5);
    int width = value < 24 ? 0 : value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffffffff ? 4 : 8;
    static constexpr uint8_t kWidthCode[] = {0, 24, 25, 0, 26, 0, 0, 0, 27};
    // The low five bits hold a value below 24 itself, or 24 to 27 for one, two, four or eight
    // bytes that follow, high byte first: 300 as an unsigned number becomes 0x19 0x01 0x2c.
    mBytes.push_back(static_cast<char>(first | (width == 0 ? value : kWidthCode[width])));
    for (int i = width - 1; i >= 0; --i) mBytes.push_back(static_cast<char>(value >> (8 * i)));
    return true;
}

bool FieldWriter::operator()(const std::string& text) {
    head(kBytes, text.size());
    mBytes += text;
    return true;
}

bool FieldWriter::operator()(bool value) {
    mBytes.push_back(static_cast<char>(kSimple << 5 | (value ? kTrue : kFalse)));
    return true;
}

bool FieldReader::head(uint8_t* major, uint64_t* value) {
    if (mAt == mBytes.size()) return false;
    uint8_t first = static_cast<uint8_t>(mBytes[mAt++]);
    *major = first >> 5;
    uint8_t info = first & 0x1f;
    if (info < 24) {
        *value = info;
        return true;
    }
    if (info > 27) return false;  // indefinite lengths and reserved codes are never written
    size_t width = size_t{1} << (info - 24);
    if (mBytes.size() - mAt < width) return false;
    *value = 0;
    for (size_t i = 0; i < width; ++i) *value = *value << 8 | static_cast<uint8_t>(mBytes[mAt++]);
    return true;
}

bool FieldReader::arrayHead(uint64_t* count) {
    uint8_t major;
    return head(&major, count) && major == FieldWriter::kArray;
}

bool FieldReader::operator()(std::string& text) {
    uint8_t major;
    uint64_t length;
    // Compared with the bytes left, since mAt + length could wrap for a length near 2^64.
    if (!head(&major, &length) || major != FieldWriter::kBytes || length > mBytes.size() - mAt) return false;
    text.assign(mBytes.data() + mAt, length);
    mAt += length;
    return true;
}

bool FieldReader::operator()(bool& value) {
    if (mAt == mBytes.size()) return false;
    uint8_t byte = static_cast<uint8_t>(mBytes[mAt]);
    if (byte != (kSimple << 5 | kFalse) && byte != (kSimple << 5 | kTrue)) return false;
    ++mAt;
    value = byte == (kSimple << 5 | kTrue);
    return true;
}

}  // namespace fenkconfig
