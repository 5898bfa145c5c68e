// One function per command; all but lint run on the real store, loaded once.

#include "Commands.h"

#include <cstdio>
#include <iostream>

#include <FeatureConfigStore.h>
#include <cutils/properties.h>
#include <hostplatform/HostPlatform.h>

#include "Device.h"
#include "Explain.h"
#include "Json.h"
#include "Layers.h"
#include "Lint.h"
#include "Text.h"

namespace fenkconfig {

namespace {

using Store = android::FeatureConfigStore;

// Prints the store's string as it is, without the escaping that features and dump apply.
int runList(Store& store, const Options&) {
    printf("%s\n", store.getAllFenkFeature().c_str());
    return 0;
}

// The answer is given twice, as text and as the returned status: 0 for supported, 1 for not.
int runHas(Store& store, const Options& options) {
    bool supported = store.hasFenkFeature(options.args[0]);
    printf("%s\n", supported ? "true" : "false");
    return supported ? 0 : 1;
}

// Indexing a[0] and a[1] relies on checkCommand having enforced the minimum of two arguments.
// Without a third, the default is the empty string.
int runGet(Store& store, const Options& options) {
    const auto& a = options.args;
    printf("%s\n", store.getFenkFeatureAttribute(a[0], a[1], a.size() > 2 ? a[2] : "").c_str());
    return 0;
}

int runExplain(Store& store, const Options& options) {
    std::vector<Explanation> list = explainFeatures(store, options.args);
    if (options.json) {
        std::cout << explainJson(store, list) << "\n";
    } else {
        printExplanations(store, list);
    }
    return 0;
}

int runFeatures(Store& store, const Options&) {
    for (const std::string& name : featureNames(store)) printf("%s\n", escaped(name).c_str());
    return 0;
}

int runDump(Store& store, const Options& options) {
    if (options.json) {
        std::cout << dumpJson(store) << "\n";
        return 0;
    }
    // The first row is the header; each layer then adds a row with the same five cells, whether or
    // not its file exists.
    std::vector<std::vector<std::string>> rows = {{"layer", "file", "parsed", "sections", "path"}};
    for (const NamedLayer& layer : kLayers) {
        Store::LayerView view = store.layer(layer.which);
        rows.push_back({layer.name, view.exists ? "yes" : "no", view.parsed ? "yes" : "no",
                        std::to_string(view.sectionNum), escaped(view.path.c_str())});
    }
    printColumns(rows, "");
    printf("\nproperty files read:\n");
    for (const std::string& file : propertyFilesRead()) printf("%s\n", escaped(file).c_str());
    if (propertyFilesRead().empty()) printf("(none)\n");
    printf("\nproperties read:\n");
    for (const auto& read : android::host::propertyReads()) {
        // property_get's buffer of PROPERTY_VALUE_MAX bytes includes the terminating null, hence
        // the minus one. With Android's 92, a value of 100 bytes is shown as its first 91 and the
        // note says it was cut from 100 to 91.
        std::string seen = read.value.substr(0, PROPERTY_VALUE_MAX - 1);  // what property_get gives
        printf("[%s]: [%s]", escaped(read.name).c_str(), escaped(seen).c_str());
        if (seen.size() < read.value.size()) {
            printf("  # cut from %zu bytes to property_get's %zu", read.value.size(), seen.size());
        }
        printf("\n");
    }
    return 0;
}

// The store parameter goes unused, but runCommand has obtained the store by now, so the writes
// made while loading are already recorded.
int runProps(Store&, const Options& options) {
    if (options.json) {
        std::cout << propsJson() << "\n";
        return 0;
    }
    for (const auto& write : android::host::propertyWrites()) {
        printf("[%s]: [%s]", escaped(write.name).c_str(), escaped(write.value).c_str());
        if (write.result != 0) printf("  # failed (%d)", write.result);
        printf("\n");
    }
    return 0;
}

struct Command {
    const char* name;
    size_t minArgs;
    size_t maxArgs;
    bool json;
    const char* usage;  // how to call it, for the usage error; nullptr when any count fits
    int (*run)(Store&, const Options&);  // nullptr for lint, which reads files, not the store
};

// The conversion of -1 gives the largest size_t, so no argument count can exceed it.
constexpr size_t kAny = static_cast<size_t>(-1);

// A null usage is allowed only with a minimum of 0 and a maximum of kAny, as for explain:
// checkCommand then never reaches the branch that copies usage into a std::string. A null run
// marks a command that must work without the store, and both needsStore and runCommand test for
// it.
const Command kCommands[] = {
        {"list", 0, 0, false, "list takes no argument", runList},
        {"has", 1, 1, false, "has needs one FEATURE", runHas},
        {"get", 2, 3, false, "get needs FEATURE ATTRIBUTE [DEFAULT]", runGet},
        {"explain", 0, kAny, true, nullptr, runExplain},
        {"features", 0, 0, false, "features takes no argument", runFeatures},
        {"dump", 0, 0, true, "dump takes no argument", runDump},
        {"props", 0, 0, true, "props takes no argument", runProps},
        {"lint", 1, kAny, false, "lint needs at least one FILE", nullptr},
};

// The match is exact and case-sensitive; an unknown name, the empty one included, gives nullptr.
const Command* find(const std::string& name) {
    for (const Command& command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

}  // namespace

// Sets message only when it returns false. The argument count is tested before --json, so "dump x"
// with --json is told that dump takes no argument, while "list" with --json gets the --json
// message.
bool checkCommand(const Options& options, std::string* message) {
    if (options.command.empty()) {
        *message = "no command given";
        return false;
    }
    const Command* command = find(options.command);
    if (command == nullptr) {
        *message = "unknown command '" + escaped(options.command) + "'";
    } else if (options.args.size() < command->minArgs || options.args.size() > command->maxArgs) {
        *message = command->usage;
    } else if (options.json && !command->json) {
        *message = "--json is for explain, dump and props only";
    } else {
        return true;
    }
    return false;
}

// Dereferences the result of find unchecked, so call it only after checkCommand has returned true.
bool needsStore(const Options& options) { return find(options.command)->run != nullptr; }

// Has the same precondition as needsStore, and the run functions also count on the argument limits
// checked there.
int runCommand(const Options& options) {
    const Command* command = find(options.command);
    // Returns before getInstance, so lint triggers no load and no property writes.
    if (command->run == nullptr) return lintFiles(options.args);
    // The local shared_ptr keeps the store alive for the whole command, which only receives a
    // reference.
    std::shared_ptr<Store> store = Store::getInstance();
    return command->run(*store, options);
}

}  // namespace fenkconfig
