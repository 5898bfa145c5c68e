#pragma once

// File data and the command line shown safely: no byte of them can drive the terminal.

#include <string>

namespace fenkconfig {

// Returns text with every control written as an escape, so file data cannot drive the terminal:
// C0 controls, DEL and a byte 0x80 to 0x9f outside a UTF-8 character (a C1 control to an 8-bit
// terminal) as \xNN; the C1 controls U+0080 to U+009F and the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as \uNNNN. Every other byte is kept.
std::string escaped(const std::string& text);

// Returns JSON text with DEL, the C1 controls and the bidirectional controls in its strings
// written as \uNNNN, which a JSON reader reads back as the same characters.
std::string jsonEscaped(const std::string& json);

// Returns escaped(value), or "" in quotes for the empty value, so that it cannot pass unseen.
std::string shown(const std::string& value);

// Returns one property as getprop shows it, "[name]: [value]", both escaped.
std::string propertyLine(const std::string& name, const std::string& value);

}  // namespace fenkconfig
