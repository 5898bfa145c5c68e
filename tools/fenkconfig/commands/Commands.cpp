#include "commands/Commands.h"

#include <memory>

#include "commands/Command.h"
#include "commands/Hints.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

const Command* const kCommands[] = {
        &kListCommand,  &kHasCommand,   &kGetCommand,    &kExplainCommand, &kFeaturesCommand,
        &kDumpCommand,  &kPropsCommand, &kMatrixCommand, &kDiffCommand,    &kCheckCommand,
        &kLintCommand,  &kReportCommand,
};

struct CommandOptionName {
    CommandOption bit;
    const char* subject;  // how the usage error names the option, with its verb
};

const CommandOptionName kCommandOptionNames[] = {
        {kJsonOption, "--json is"},
        {kCsvOption, "--csv is"},
        {kAttributeOption, "-a is"},
        {kOtherSideOptions, "--to-root, --to-props and --to-prop are"},
        {kThisOption, "--this is"},
};

const Command* find(const std::string& name) {
    for (const Command* command : kCommands) {
        if (name == command->name) return command;
    }
    return nullptr;
}

// Returns "SUBJECT for a, b and c only", naming every command that takes the option.
std::string onlyFor(const CommandOptionName& option) {
    std::vector<const char*> names;
    for (const Command* command : kCommands) {
        if ((command->options & option.bit) != 0) names.push_back(command->name);
    }
    std::string text = std::string(option.subject) + " for ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text + " only";
}

}  // namespace

bool checkCommand(const Options& options, std::string* message) {
    if (options.command.empty()) {
        *message = "no command given";
        return false;
    }
    const Command* command = find(options.command);
    if (command == nullptr) {
        *message = "unknown command '" + escaped(options.command) + "'";
        return false;
    }
    if (options.args.size() < command->minArgs || options.args.size() > command->maxArgs) {
        *message = command->usage;
        return false;
    }
    unsigned stray = givenCommandOptions(options) & ~command->options;
    for (const CommandOptionName& option : kCommandOptionNames) {
        if ((stray & option.bit) != 0) {
            *message = onlyFor(option);
            return false;
        }
    }
    if (options.json && options.csv) {
        *message = "--json and --csv exclude each other";
        return false;
    }
    return true;
}

bool needsStore(const Options& options) { return find(options.command)->runOnStore != nullptr; }

int runCommand(const Options& options) {
    const Command* command = find(options.command);
    if (command->run != nullptr) return command->run(options);
    std::shared_ptr<android::FeatureConfigStore> store = android::FeatureConfigStore::getInstance();
    noteMissingChoices(*store);
    return command->runOnStore(*store, options);
}

}  // namespace fenkconfig
