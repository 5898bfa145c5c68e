#pragma once

// The options that messages below the command line name, as the command line writes them. The
// option table takes its names from here, so that a message names what was typed.

namespace fenkconfig {

constexpr char kRootFlag[] = "--root";
constexpr char kImageFlag[] = "--image";
constexpr char kPropsFlag[] = "--props";
constexpr char kPropFlag[] = "--prop";
constexpr char kSlotFlag[] = "--slot";
constexpr char kToRootFlag[] = "--to-root";
constexpr char kToImageFlag[] = "--to-image";
constexpr char kToPropsFlag[] = "--to-props";
constexpr char kToPropFlag[] = "--to-prop";

// Returns flag's name in the option table: flag without its "--".
constexpr const char* longName(const char* flag) { return flag + 2; }

}  // namespace fenkconfig
