// dump: the state of the three layers and every property the load read.

#include <cstdio>

#include <cutils/properties.h>
#include <hostplatform/HostPlatform.h>

#include "commands/Command.h"
#include "commands/Layers.h"
#include "device/Device.h"
#include "output/Columns.h"
#include "output/Json.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

using Store = android::FeatureConfigStore;

// Returns the file in the tree that a property file read came from ("ROOT/system/build.prop",
// "IMAGE:/build.prop"); "" for a file given with --props, which is the workstation's own.
std::string treeFileOfProperties(const Options& options, const std::string& file) {
    // The match is by exact string: a file counts as given with --props only when the load
    // recorded it in the same spelling as the option; any other name goes on to treeFile.
    for (const std::string& given : options.propFiles) {
        if (given == file) return std::string();
    }
    return android::host::treeFile(file);
}

void printText(Store& store, const Options& options) {
    std::vector<std::vector<std::string>> rows = {
            {"layer", "file", "parsed", "sections", "path", "in the tree"}};
    for (const NamedLayer& layer : kLayers) {
        Store::LayerView view = store.layer(layer.which);
        rows.push_back({layer.name, view.exists ? "yes" : "no", view.parsed ? "yes" : "no",
                        std::to_string(view.sectionNum), escaped(view.path.c_str()),
                        escaped(treeFileOf(view))});
    }
    printColumns(rows, "");
    printf("\nproperty files read:\n");
    std::vector<std::vector<std::string>> files;
    for (const std::string& file : propertyFilesRead()) {
        files.push_back({escaped(file), escaped(treeFileOfProperties(options, file))});
    }
    printColumns(files, "");
    // With no property file read, the section says (none), so that its heading is not left with
    // nothing below it.
    if (files.empty()) printf("(none)\n");
    printf("\nproperties read:\n");
    for (const auto& read : android::host::propertyReads()) {
        // PROPERTY_VALUE_MAX counts the terminating NUL, so one byte less is left for the text:
        // with a maximum of 92, a value of 100 bytes is shown as its first 91.
        std::string seen = read.value.substr(0, PROPERTY_VALUE_MAX - 1);  // what property_get gives
        printf("%s", propertyLine(read.name, seen).c_str());
        // The note appears only when something was lost: 100 bytes give "cut from 100 bytes to
        // property_get's 91", while a value of exactly 91 bytes prints plainly.
        if (seen.size() < read.value.size()) {
            printf("  # cut from %zu bytes to property_get's %zu", read.value.size(), seen.size());
        }
        printf("\n");
    }
}

void printJson(Store& store, const Options& options) {
    // All four arrays are created up front, so a list with nothing in it comes out as an empty
    // array and its key is still there for scripts.
    Json out = {{"layers", Json::array()},
                {"propertyFiles", Json::array()},
                {"propertyFilesInTree", Json::array()},
                {"propertiesRead", Json::array()}};
    for (const NamedLayer& layer : kLayers) {
        Store::LayerView view = store.layer(layer.which);
        out["layers"].push_back({{"layer", layer.name},
                                 {"path", view.path.c_str()},
                                 {"treeFile", treeFileOf(view)},
                                 {"filePresent", view.exists},
                                 {"parsed", view.parsed},
                                 {"sections", view.sectionNum}});
    }
    // The two arrays run in parallel: entry i of propertyFilesInTree belongs to entry i of
    // propertyFiles, and is "" for a --props file. Push to both or the pairing breaks.
    for (const std::string& file : propertyFilesRead()) {
        out["propertyFiles"].push_back(file);
        out["propertyFilesInTree"].push_back(treeFileOfProperties(options, file));
    }
    // Unlike the text output, no note marks a cut value here; a reader sees it from bytes being
    // larger than the length of value.
    for (const auto& read : android::host::propertyReads()) {
        // The value as property_get gives it, and its whole length.
        out["propertiesRead"].push_back({{"name", read.name},
                                         {"value", read.value.substr(0, PROPERTY_VALUE_MAX - 1)},
                                         {"bytes", read.value.size()}});
    }
    printf("%s\n", jsonText(out).c_str());
}

// The status is 0 whatever the layers' state: a missing or unparsed layer is part of what is
// shown, not a failure of the command.
int runDump(Store& store, const Options& options) {
    if (options.json) {
        printJson(store, options);
    } else {
        printText(store, options);
    }
    return 0;
}

}  // namespace

const Command kDumpCommand = {
        "dump", "",
        "the three layers and the properties the load read",
        0, 0, "dump takes no argument", runDump, nullptr};

}  // namespace fenkconfig
