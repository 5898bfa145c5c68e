// lint [FILE...]: checks configuration files before they ship (Lint.h). With --root or
// --image and no FILE, every file that a variant of the tree can load, as the load would
// find it, and the files across their layers; a FILE is then read through the tree's links and
// checked against the tree's other files, in the layer that the tree loads it as.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <FeatureConfigLocations.h>
#include <FeatureConfigNames.h>
#include <android-base/strings.h>
#include <cutils/properties.h>
#include <hostplatform/HostPlatform.h>

#include "commands/Command.h"
#include "device/Device.h"
#include "device/Variants.h"
#include "output/Diagnostics.h"
#include "output/Sarif.h"
#include "readers/Lint.h"

namespace fenkconfig {

namespace {

using namespace android;  // the names header

// Adds the device path's file when the tree has one.
void addIfPresent(const std::string& path, const char* layer, std::vector<LintFile>* out) {
    std::string host = host::devicePath(path.c_str());
    if (host.empty() || access(host.c_str(), F_OK) != 0) return;
    // A SKU's file may be a link to another that is linted already.
    for (const LintFile& file : *out) {
        if (file.path == host) return;
    }
    out->push_back({host, host::treeFile(path), layer});
}

// Every file that some variant's load reads, base files first: each SKU's and the default
// base file, the overlay (each OEM's on an all-in-one device) and, with the xgm scheme on,
// each region's and the fallback file.
std::vector<LintFile> treeFiles() {
    std::vector<LintFile> files;
    addIfPresent(kDefaultBaseConfigPath, "base", &files);
    for (const std::string& sku : treeSkus()) {
        addIfPresent(skuConfigPath(sku), "base", &files);
    }
    if (isOemAllInOne(propertyAsLoaded(kOemAllInOneProperty))) {
        for (const std::string& oem : treeOemNames()) {
            addIfPresent(oemConfigPath(oem), "overlay", &files);
        }
    } else {
        addIfPresent(kDefaultOverlayConfigPath, "overlay", &files);
    }
    if (property_get_bool(kXgmActivateProperty, false)) {
        std::string directory = propertyAsLoaded(kRegionDirProperty);
        for (const std::string& region : treeRegions(directory)) {
            addIfPresent(regionConfigPath(directory, region), "xgm", &files);
        }
        std::string fallback = propertyAsLoaded(kFenkDirProperty);
        if (!fallback.empty()) addIfPresent(fallback + kXgmConfigSuffix, "xgm", &files);
    }
    return files;
}

// A FILE inside the tree, or an absolute one, is a device path whose links resolve in the tree.
LintFile fileInTree(const std::string& file, const std::string& root) {
    std::string device;
    std::string inRoot = std::filesystem::path(file).lexically_normal().string();
    std::string top = std::filesystem::path(root + "/").lexically_normal().string();
    if (!root.empty() && android::base::StartsWith(inRoot, top)) {
        device = inRoot.substr(top.size() - 1);
    } else if (!file.empty() && file[0] == '/') {
        device = file;
    } else {
        return {file, file, nullptr};
    }
    std::string host = host::devicePath(device.c_str());
    return {host.empty() ? file : host, file, nullptr};
}

// The FILEs given, each in its layer when a variant of the tree loads it, with the tree's other
// files for the checks across layers.
std::vector<LintFile> givenInTree(const Options& options) {
    std::vector<LintFile> context = treeFiles();
    std::vector<LintFile> files;
    for (const std::string& arg : options.args) {
        LintFile file = fileInTree(arg, options.root);
        auto same = std::find_if(context.begin(), context.end(),
                                 [&](const LintFile& f) { return f.path == file.path; });
        if (same == context.end()) {
            printDiagnostic(arg + ": no variant of the tree loads this file, so it is linted alone");
        } else {
            file.layer = same->layer;
            context.erase(same);
        }
        files.push_back(std::move(file));
    }
    for (LintFile& file : context) {
        file.context = true;
        files.push_back(std::move(file));
    }
    return files;
}

void printSarif(const LintResult& result) {
    std::vector<SarifRule> rules;
    for (const LintRule& rule : lintRules()) rules.push_back({rule.id, rule.description});
    std::vector<SarifResult> results;
    for (const LintFinding& f : result.findings) {
        SarifResult r{f.rule, f.error, f.message, {f.file, f.line}, {}, {}};
        for (const LintPlace& place : f.related) r.related.push_back({place.file, place.line});
        results.push_back(std::move(r));
    }
    printf("%s\n", sarifText(rules, results).c_str());
}

int runLint(const Options& options) {
    bool tree = !options.root.empty() || !options.images.empty();
    if (!tree && options.args.empty()) {
        printDiagnostic("lint needs a FILE, or --root or --image for a whole tree; try 'fenkconfig --help'");
        return kTroubleStatus;
    }
    std::vector<LintFile> files;
    if (tree) {
        std::string error;
        if (!setUpDevice(deviceOf(options), &error)) {
            printDiagnostic(error);
            return kTroubleStatus;
        }
    }
    if (options.args.empty()) {
        files = treeFiles();
        if (files.empty()) {
            printDiagnostic("the tree holds no configuration file that the load reads");
            return kTroubleStatus;
        }
    } else if (tree) {
        files = givenInTree(options);
    } else {
        for (const std::string& file : options.args) files.push_back({file, file, nullptr});
    }
    LintResult result = lint(files);
    if (options.sarif) {
        printSarif(result);
    } else {
        printLintText(result);
    }
    return lintStatus(result, options.warningsAreErrors);
}

}  // namespace

const Command kLintCommand = {
        "lint", "[FILE...]",
        "checks configuration files, or with --root or --image\n"
        "and no FILE every one that a variant of the tree loads,\n"
        "also across its layers (a FILE of the tree against the\n"
        "others); exit status 1 on an error (with -Werror on a\n"
        "warning too), 2 when a file cannot be read",
        0, kAnyCount, nullptr, nullptr, runLint};

}  // namespace fenkconfig
