#pragma once

// The command line: options, the command and its arguments.

#include <optional>
#include <string>
#include <vector>

namespace fenkconfig {

// The exit status for usage or input trouble, and for a store that could not be evaluated.
constexpr int kTroubleStatus = 2;

// The options that only some commands take; each command says which (Command::options).
enum CommandOption : unsigned {
    kJsonOption = 1u << 0,
    kCsvOption = 1u << 1,
    kAttributeOption = 1u << 2,
    kOtherSideOptions = 1u << 3,  // --to-root, --to-image, --to-props, --to-prop
    kThisOption = 1u << 4,
};

// diff's side B, given as the differences from side A.
struct OtherSide {
    std::optional<std::string> root;     // --to-root
    std::vector<std::string> images;     // --to-image NAME=FILE, in order
    std::vector<std::string> propFiles;  // --to-props, in order
    std::vector<std::string> props;      // --to-prop NAME=VALUE, in order
};

struct Options {
    std::string root;                    // the device tree: --root, else $ANDROID_PRODUCT_OUT, else ""
    std::vector<std::string> images;     // --image NAME=FILE, in order
    std::vector<std::string> propFiles;  // --props, in order
    std::vector<std::string> props;      // --prop NAME=VALUE, in order
    int verbosity = 0;                   // 1: info lines, 2: debug lines too
    bool json = false;
    bool csv = false;
    std::optional<std::string> attribute;  // -a
    OtherSide to;  // diff's side B
    bool thisVariant = false;  // --this
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> args;
};

// Returns true with *options filled; false with *error holding a one-line usage message.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

// Returns the CommandOption bits of the options given.
unsigned givenCommandOptions(const Options& options);

// Returns the --help text.
const char* usageText();

}  // namespace fenkconfig
