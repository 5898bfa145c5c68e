#pragma once

// The options that messages below the command line name, as the command line writes them. The
// option table takes its names from here, so that a message names what was typed.

namespace fenkconfig {

constexpr char kImageFlag[] = "--image";
constexpr char kToImageFlag[] = "--to-image";

// Returns flag's name in the option table: flag without its "--".
constexpr const char* longName(const char* flag) { return flag + 2; }

}  // namespace fenkconfig
