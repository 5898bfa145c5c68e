#pragma once

// The command line: options, the command and its arguments. Every option is one entry of the
// option table, which gives getopt its table, the usage errors their names, each command its
// options and --help its Options block.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "device/DeviceSettings.h"

namespace fenkconfig {

// diff's side B, given as the differences from side A.
struct OtherSide {
    std::optional<std::string> root;     // --to-root
    std::vector<std::string> images;     // --to-image NAME=FILE or FILE, in order
    std::vector<std::string> propFiles;  // --to-props, in order
    std::vector<std::string> props;      // --to-prop NAME=VALUE, in order
};

struct OptionSpec;

struct Options {
    std::string root;                    // the device tree: --root, else $ANDROID_PRODUCT_OUT, else ""
    std::vector<std::string> images;     // --image NAME=FILE or FILE, in order; NAME=FILE:PART
                                         // each once the run's images are opened
    char slot = '\0';                    // --slot: 'a' or 'b'; 0 for a, said where both are held
    std::vector<std::string> propFiles;  // --props, in order
    std::vector<std::string> props;      // --prop NAME=VALUE, in order
    int verbosity = 0;                   // 1: info lines, 2: debug lines too
    bool json = false;
    bool csv = false;
    bool sarif = false;
    bool warningsAreErrors = false;  // -Werror
    std::optional<std::string> attribute;  // -a
    OtherSide to;  // diff's side B
    bool thisVariant = false;  // --this
    std::optional<std::string> output;  // -o: report's page
    int jobs = 0;              // -j: children at once; 0 for one per CPU
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> args;
    std::vector<const OptionSpec*> given;  // each option on the command line, in order
};

// One option: one entry of the option table.
struct OptionSpec {
    char shortName;        // 'v' for -v; 0 when it has none
    const char* longName;  // "root" for --root; nullptr when it has none
    const char* argument;  // its argument as --help writes it ("DIR"); nullptr when it takes none
    const char* needs;     // what the usage error says it needs ("a directory")
    const char* commands;  // the commands that take it, space-separated; nullptr for every one
    const char* help;      // its --help description; lines after the first follow a '\n'
    // Stores the option; returns false when the argument is unusable, for the usage error.
    bool (*apply)(const char* argument, Options* options);
    bool repeatable = false;  // false: an option with an argument may be given once
};

// Returns true with *options filled; false with *error holding a one-line usage message.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

// Returns the device that side A's options (--root, --image, --props, --prop, -v) give.
DeviceSettings deviceOf(const Options& options);

// Returns the option as the command line writes it: "-a", "--root".
std::string optionFlag(const OptionSpec& option);

// Returns true when the option's entry lists command, or lists none (every command takes it).
bool takesOption(const OptionSpec& option, const std::string& command);

// Returns one --help entry: NAME indented, then its description from column on, on the next
// line when NAME leaves no room; every line of the description starts at column.
std::string helpEntry(const std::string& name, const char* description, size_t column);

// Returns --help's Options block, one entry per option of the table.
std::string optionsHelp();

}  // namespace fenkconfig
