/*
 * Checks a parsed command line against one table of commands, builds the help text from that table
 * and runs the command chosen. checkCommand has to succeed first: needsStore and runCommand look
 * the name up again and use the entry without testing for null. A command either runs by itself or
 * is handed the store loaded in this process, depending on which of its two function pointers is
 * set.
 */
#include "commands/Commands.h"

#include <memory>

#include "commands/Command.h"
#include "commands/Hints.h"
#include "device/Device.h"
#include "commands/HelpText.h"
#include "output/NearNames.h"

namespace fenkconfig {

namespace {

// The order here is the order of the commands in --help and of the names in onlyFor's message.
const Command* const kCommands[] = {
        &kListCommand,   &kHasCommand,    &kGetCommand,   &kExplainCommand,
        &kFeaturesCommand, &kAttributesCommand, &kDumpCommand, &kPropsCommand,
        &kValuesCommand, &kMatrixCommand, &kDiffCommand,  &kCheckCommand,
        &kLintCommand,   &kReportCommand,
};

const Command* find(const std::string& name) {
    for (const Command* command : kCommands) {
        if (name == command->name) return command;
    }
    return nullptr;
}

// Returns "OPTION is for a, b and c only", naming every command that takes the option.
std::string onlyFor(const OptionSpec& option) {
    std::vector<const char*> names;
    for (const Command* command : kCommands) {
        if (takesOption(option, command->name)) names.push_back(command->name);
    }
    std::string text = optionFlag(option) + " is for ";
    for (size_t i = 0; i < names.size(); ++i) {
        // With three names, i = 1 adds ", " and i = 2, the last, adds " and ", giving "a, b and
        // c".
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text + " only";
}

// The column where --help's command descriptions start.
constexpr size_t kCommandHelpColumn = 27;

std::string commandsHelp() {
    std::string text;
    for (const Command* command : kCommands) {
        std::string name = command->name;
        if (command->arguments[0] != '\0') name += std::string(" ") + command->arguments;
        text += helpEntry(name, command->help, kCommandHelpColumn);
    }
    return text;
}

}  // namespace

bool checkCommand(const Options& options, std::string* message) {
    if (options.command.empty()) {
        *message = "no command given";
        return false;
    }
    const Command* command = find(options.command);
    if (command == nullptr) {
        *message = "unknown command '" + options.command + "'";
        std::vector<std::string> names;
        for (const Command* c : kCommands) names.push_back(c->name);
        std::vector<std::string> near = nearestNames(options.command, names, 1);
        if (!near.empty()) *message += "; nearest: " + near[0];
        return false;
    }
    // An entry with minArgs 0 and maxArgs kAnyCount, the largest size_t, can't fail this test, so
    // its null usage is never assigned to the string.
    if (options.args.size() < command->minArgs || options.args.size() > command->maxArgs) {
        *message = command->usage;
        return false;
    }
    // The options are tested in command-line order, so the message names the first one that
    // doesn't fit.
    for (const OptionSpec* option : options.given) {
        if (!takesOption(*option, command->name)) {
            *message = onlyFor(*option);
            return false;
        }
    }
    // Coming after the loop, this is reached only when the command takes both options; otherwise
    // the message is onlyFor's.
    if (options.json && options.csv) {
        *message = "--json and --csv exclude each other";
        return false;
    }
    return true;
}

std::string usageText() {
    return std::string(kHelpHead) + "\nCommands:\n" + commandsHelp() + "\nOptions:\n" + optionsHelp() +
           "\n" + kHelpNotes;
}

bool needsStore(const Options& options) { return find(options.command)->runOnStore != nullptr; }

int runCommand(const Options& options) {
    const Command* command = find(options.command);
    // Commands with their own run, such as check, return here, before this process asks for a
    // loaded store.
    if (command->run != nullptr) return command->run(options);
    // This shared_ptr keeps the store alive while the command works on a plain reference to it.
    std::shared_ptr<android::FeatureConfigStore> store = loadedStore();
    noteMissingChoices(*store);
    return command->runOnStore(*store, options);
}

}  // namespace fenkconfig
