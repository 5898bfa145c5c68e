#include "output/Text.h"

#include <cstdio>

namespace fenkconfig {

namespace {

// Returns the length of the UTF-8 character at text[at] (not ASCII), with its code point in
// *code; 0 when the bytes there are none: a stray or overlong byte, a surrogate, a cut one.
size_t utf8Character(const std::string& text, size_t at, char32_t* code) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (lead > 0xf4 || length == 0 || text.size() - at < length) return 0;
    char32_t value = lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80) return 0;
        value = value << 6 | (next & 0x3f);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
    *code = value;
    return length;
}

bool isControl(char32_t c) {
    return (c >= 0x80 && c <= 0x9f) || c == 0x61c || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

void appendEscape(const char* format, unsigned value, std::string* out) {
    char escape[16];
    snprintf(escape, sizeof(escape), format, value);
    *out += escape;
}

// Returns text with its controls escaped: as escaped() does for a terminal, or in JSON's form,
// where C0 controls are escaped already and the line breaks between values must stay.
std::string withControlsEscaped(const std::string& text, bool json) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        char32_t code;
        size_t length = c < 0x80 ? 1 : utf8Character(text, at, &code);
        if (c == 0x7f || (c < 0x20 && !json)) {
            appendEscape(json ? "\\u%04x" : "\\x%02x", c, &out);
        } else if (length == 0 && c <= 0x9f && !json) {
            appendEscape("\\x%02x", c, &out);
        } else if (length > 1 && isControl(code)) {
            appendEscape("\\u%04x", static_cast<unsigned>(code), &out);
        } else {
            out.append(text, at, length == 0 ? 1 : length);
        }
        at += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace

std::string escaped(const std::string& text) { return withControlsEscaped(text, false); }

std::string jsonEscaped(const std::string& json) { return withControlsEscaped(json, true); }

std::string shown(const std::string& value) { return value.empty() ? "\"\"" : escaped(value); }

std::string propertyLine(const std::string& name, const std::string& value) {
    return "[" + escaped(name) + "]: [" + escaped(value) + "]";
}

}  // namespace fenkconfig
