#pragma once

// One command of the tool: how it is called and what runs it. Each command defines its
// entry in its own file; Commands.cpp lists them. Which options a command takes, the option
// table says (Options.cpp).

#include <cstddef>

#include <FeatureConfigStore.h>

#include "Options.h"

namespace fenkconfig {

constexpr size_t kAnyCount = static_cast<size_t>(-1);

struct Command {
    const char* name;
    const char* arguments;  // as --help writes them after the name ("FEATURE"); "" for none
    const char* help;       // its --help description; lines after the first follow a '\n'
    size_t minArgs;
    size_t maxArgs;
    const char* usage;  // the usage error for another count of arguments; nullptr when any fits
    // Exactly one is set. runOnStore runs on the store that this process loads once the device
    // is set up; run sets up whatever it needs itself.
    int (*runOnStore)(android::FeatureConfigStore& store, const Options& options);
    int (*run)(const Options& options);
};

extern const Command kListCommand;
extern const Command kHasCommand;
extern const Command kGetCommand;
extern const Command kExplainCommand;
extern const Command kFeaturesCommand;
extern const Command kDumpCommand;
extern const Command kPropsCommand;
extern const Command kMatrixCommand;
extern const Command kDiffCommand;
extern const Command kCheckCommand;
extern const Command kLintCommand;
extern const Command kReportCommand;
extern const Command kAttributesCommand;
extern const Command kValuesCommand;

}  // namespace fenkconfig
