#pragma once

// File data and the command line shown safely: no byte of them can drive the terminal.

#include <string>

namespace fenkconfig {

// Returns text with control bytes written as \xNN, so file data cannot drive the terminal.
std::string escaped(const std::string& text);

// Returns escaped(value), or "" in quotes for the empty value, so that it cannot pass unseen.
std::string shown(const std::string& value);

// Returns one property as getprop shows it, "[name]: [value]", both escaped.
std::string propertyLine(const std::string& name, const std::string& value);


}  // namespace fenkconfig
