// The values compared are those the load read, taken from the property service's record of
// reads, so that looking does not add reads of its own to what dump shows.

#include "commands/Hints.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include <FeatureConfigLocations.h>
#include <FeatureConfigNames.h>
#include <cutils/properties.h>
#include <hostplatform/HostPlatform.h>

#include "commands/FoldedName.h"
#include "commands/Layers.h"
#include "device/Variants.h"
#include "OptionNames.h"
#include "output/Diagnostics.h"
#include "output/NearNames.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

// The properties that the load reads, which choose its files.
const char* const kPropertiesRead[] = {
        android::kOemAllInOneProperty, android::kOemNameProperty, android::kSkuProperty,
        android::kXgmActivateProperty, android::kRegionProperty,  android::kRegionDirProperty,
        android::kFenkDirProperty,
};

// why: passedOver's reason, for a file that the tree holds.
void noteChoice(const char* property, const std::string& value, const std::string& chosen,
                const std::string& instead, const char* kind, const std::vector<std::string>& held,
                const std::string& why) {
    // The tree holds the name: the reason is ours to say, or the device tree has said it.
    if (std::find(held.begin(), held.end(), value) != held.end()) {
        // An empty reason prints nothing: the name is held and passedOver found no bar to its
        // file.
        if (!why.empty()) printDiagnostic(why + "; so " + instead);
        return;
    }
    std::string text = std::string(property) + "=" + escaped(value) + " chooses " + escaped(chosen) +
                       ", which the tree lacks, so " + instead + "; ";
    // With nothing held there is no name to suggest, so the note gives just the kind of file.
    text += held.empty() ? std::string("the tree holds no ") + kind + " file"
                         : std::string("the tree's ") + kind + "s: " + namesList(nearestFirst(value, held));
    printDiagnostic(text);
}

// Words what the load took in place of the choice, from the layer's path as the store reports it.
// An empty path means that no file was left to try; a path without a file means that the fallback
// is missing as well. The caller passes name to match which, since nothing here checks that they
// agree.
std::string instead(FeatureConfigStore& store, FeatureConfigStore::Layer which, const char* name) {
    FeatureConfigStore::LayerView view = store.layer(which);
    std::string path = escaped(view.path.c_str());
    if (path.empty()) return std::string("no ") + name + " layer loads";
    return std::string("the ") + name + " layer is " + path + (view.exists ? "" : ", missing too");
}

// Returns a property's value as it is set, not as a read: "unset", or as shown.
std::string described(const std::map<std::string, std::string>& properties, const char* name) {
    // Keeps unset apart from set but empty, which setTo in noteIgnoredChoices treats alike.
    auto it = properties.find(name);
    return it == properties.end() ? "unset" : shown(it->second);
}

}  // namespace

// Walks the whole record without stopping at a match, so the last read of name wins. Nothing and
// "" differ: nothing means that the load never asked for the property, and noteMissingChoices
// takes that as the sign that the device is not all-in-one or that the xgm scheme is off.
std::optional<std::string> readByLoad(const char* name) {
    std::optional<std::string> value;
    for (const auto& read : android::host::propertyReads()) {
        if (read.name == name) value = read.value;
    }
    return value;
}

std::string passedOver(const std::string& path, size_t limit, bool mustRead) {
    std::string text = escaped(path) + " is in the tree, but the load passes it over: ";
    // One byte of the buffer goes to the terminating NUL. With a limit of 92, a path of 91 bytes
    // fits and one of 92 is passed over.
    if (path.size() >= limit) {
        return text + "its path is " + std::to_string(path.size()) + " bytes, more than the " +
               std::to_string(limit - 1) + " that the load's buffer holds";
    }
    // The path is a device path, so it must be mapped to the host's file before access can test
    // it. The test is made with this process's own rights.
    if (mustRead && access(android::host::devicePath(path.c_str()).c_str(), R_OK) != 0) {
        return text + "it cannot be read";
    }
    return "";
}

// The load must have run before this is called, because the SKU is looked up in the record of
// reads before the store is asked for anything. Each part compares the file that a property's
// value leads to with the one that its layer ended up with.
void noteMissingChoices(FeatureConfigStore& store) {
    using namespace android;  // the names header
    std::optional<std::string> sku = readByLoad(kSkuProperty);
    if (sku && !sku->empty()) {
        std::string chosen = skuConfigPath(*sku);
        // A base layer at another path than the SKU's own means that the load fell back. Equal
        // paths need no note here, whether or not the file loaded.
        if (chosen != store.layer(FeatureConfigStore::Layer::kBase).path.c_str()) {
            noteChoice(kSkuProperty, *sku, chosen, instead(store, FeatureConfigStore::Layer::kBase, "base"),
                       "SKU", treeSkus(), passedOver(chosen, PROPERTY_VALUE_MAX, false));
        }
    }
    std::optional<std::string> oem = readByLoad(kOemNameProperty);
    FeatureConfigStore::LayerView overlay = store.layer(FeatureConfigStore::Layer::kOverlay);
    // No other overlay is tried in place of a missing one, so the layer's path is still the one
    // that the OEM name chose. A missing overlay goes to noteChoice even when the name is empty;
    // noteEmptyOemName speaks when the name is empty and the overlay exists.
    if (oem && !overlay.exists) {
        noteChoice(kOemNameProperty, *oem, overlay.path.c_str(), "no overlay layer loads", "OEM name",
                   treeOemNames(), "");
    } else if (oem && oem->empty()) {
        noteEmptyOemName();
    }
    // An xgm layer whose path equals pathRegion is at the region's own file, so there is nothing
    // to say. Otherwise the region's path is built again from the values that the load read, and
    // the size of pathRegion is the limit that passedOver measures it against.
    std::optional<std::string> regionValue = readByLoad(kRegionProperty);
    if (regionValue && !regionValue->empty() &&
        store.layer(FeatureConfigStore::Layer::kXgm).path != android::pathRegion) {
        std::string directory = readByLoad(kRegionDirProperty).value_or("");
        std::string chosen = regionConfigPath(directory, *regionValue);
        noteChoice(kRegionProperty, *regionValue, chosen, instead(store, FeatureConfigStore::Layer::kXgm, "xgm"),
                   "region", treeRegions(directory), passedOver(chosen, sizeof(android::pathRegion), true));
    }
    // The load reads the OEM name only on an all-in-one device, the region only with the scheme on.
    noteIgnoredChoices(oem.has_value(), regionValue.has_value());
}

// Takes the values from the properties as they are set, because a property that the load ignored
// is not in its record of reads. The two flags come from the caller, so this part needs no store.
void noteIgnoredChoices(bool allInOne, bool xgmOn) {
    using namespace android;  // the names header
    std::map<std::string, std::string> properties = host::properties();
    // Unset and empty both give "", and neither counts as a choice that the device ignored.
    auto setTo = [&](const char* name) {
        auto it = properties.find(name);
        return it == properties.end() ? std::string() : it->second;
    };
    std::string oem = setTo(kOemNameProperty);
    if (!allInOne && !oem.empty()) {
        printDiagnostic(std::string(kOemNameProperty) + "=" + oem + " is ignored, since " + kOemAllInOneProperty +
                        " is " + described(properties, kOemAllInOneProperty) + ", not " + kOemAllInOneValue +
                        "; with " + kOemAllInOneValue + " the overlay would be " + oemConfigPath(oem) +
                        ", not " + kDefaultOverlayConfigPath);
    }
    // The region's directory is taken from the set properties too: with the scheme off the load
    // has no read of it to go by.
    std::string region = setTo(kRegionProperty);
    if (!xgmOn && !region.empty()) {
        printDiagnostic(std::string(kRegionProperty) + "=" + region + " is ignored, since " + kXgmActivateProperty +
                        " is " + described(properties, kXgmActivateProperty) +
                        ", so the xgm scheme is off; with it on the xgm file would be " +
                        regionConfigPath(setTo(kRegionDirProperty), region));
    }
}

// Builds the path from an empty name, which leaves two slashes where the name would stand. An
// empty treeFile answer is told as a file that the tree lacks, and the OEM names are left out when
// the tree has none.
void noteEmptyOemName() {
    using namespace android;  // the names header
    std::string path = oemConfigPath("");
    std::string inTree = host::treeFile(path);
    std::vector<std::string> held = treeOemNames();
    printDiagnostic(std::string(kOemNameProperty) + " is empty on this all-in-one device, so the overlay is " +
                    path + (inTree.empty() ? ", which the tree lacks" : ", which is " + inTree) +
                    (held.empty() ? "" : "; the tree's OEM names: " + namesList(held)));
}

void noteUnreadProperties(const Options& options) {
    using namespace android;  // the names header
    // The names come from the fixed table and not from the record of reads. So a property that
    // this device's load skips, such as the region with the scheme off, still counts as known.
    std::vector<std::string> read(std::begin(kPropertiesRead), std::end(kPropertiesRead));
    // Pointers let one loop serve both lists without copying them, each with the flag to quote in
    // the note.
    for (const auto& [flag, props] : {std::make_pair(kPropFlag, &options.props),
                                      std::make_pair(kToPropFlag, &options.to.props)}) {
        for (const std::string& prop : *props) {
            // Splits at the first '=', so a=b=c is the name a with the value b=c.
            size_t eq = prop.find('=');
            if (eq == std::string::npos) continue;  // refused when it is applied
            std::string name = prop.substr(0, eq), value = prop.substr(eq + 1);
            if (std::find(read.begin(), read.end(), name) != read.end()) continue;
            std::vector<std::string> near = nearestNames(name, read, 1);
            // A name with nothing near it may well be meant for something else, so it passes
            // without a note.
            if (near.empty()) continue;
            // Only the SKU and the OEM name lead to a path by their value alone. A region's path
            // also needs its directory, so for it and the remaining properties the note names the
            // property and no file.
            std::string would = near[0] == kSkuProperty       ? skuConfigPath(value)
                                : near[0] == kOemNameProperty ? oemConfigPath(value)
                                                              : "";
            printDiagnostic(std::string(flag) + " " + prop + " names no property that the load reads; nearest: " +
                            near[0] + (would.empty() ? "" : ", where " + value + " would choose " + would));
        }
    }
}

void noteWorkstationRoot(const Options& options) {
    // lint without a tree reads its files alone.
    if (options.command == "lint" || !options.root.empty() || !options.images.empty()) return;
    printDiagnostic("no --root, $ANDROID_PRODUCT_OUT or --image, so the device tree is this workstation's /");
}

// The get and has commands turn a true answer into exit status 2 and then skip their notes on
// unheld names, which would be noise when no layer holds anything.
bool noteNothingLoaded(FeatureConfigStore& store) {
    for (const NamedLayer& layer : kLayers) {
        if (store.layer(layer.which).loaded()) return false;
    }
    FeatureConfigStore::LayerView base = store.layer(FeatureConfigStore::Layer::kBase);
    std::vector<std::string> looked;
    std::string sku = readByLoad(android::kSkuProperty).value_or("");
    // The SKU's path goes first, as the load tries it first, and only when it differs from the
    // base layer's; otherwise the same place would be named twice.
    if (!sku.empty() && android::skuConfigPath(sku) != base.path.c_str()) looked.push_back(android::skuConfigPath(sku));
    looked.push_back(base.path.c_str());
    std::string text = "nothing was loaded; the base file was looked for at ";
    for (size_t i = 0; i < looked.size(); ++i) {
        std::string where = android::host::devicePath(looked[i].c_str());
        // A path that maps to no host file is shown as the device path instead.
        text += (i > 0 ? ", then at " : "") + escaped(where.empty() ? looked[i] : where);
    }
    printDiagnostic(text + (base.exists ? ", found there but not read" : ""));
    return true;
}

// Returns the names without printing, so that matrix can gather them from its variants and print
// one note for them all.
std::vector<std::string> nearFeatures(FeatureConfigStore& store, const std::string& feature) {
    return nearestNames(folded(feature), featureNames(store));
}

// Pools the attribute names of every feature in the loaded layers, so it cannot tell which feature
// has the attribute. *near is left as it was when the answer is true.
bool attributeHeld(FeatureConfigStore& store, const std::string& attribute,
                   std::vector<std::string>* near) {
    std::string name = folded(attribute);
    std::set<std::string> attributes;
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        if (!view.loaded()) continue;
        for (size_t i = 0; i < view.map.size(); ++i) {
            std::string feature = view.map.keyAt(i).c_str();
            const android::AttributeMap& attrs = view.map.valueAt(i);
            // The maps key an attribute together with its feature, so the feature's part is taken
            // off before the names are compared.
            for (size_t k = 0; k < attrs.size(); ++k) attributes.insert(android::attributeOfKey(attrs.keyAt(k).c_str(), feature));
        }
    }
    if (attributes.count(name) != 0) return true;
    *near = nearestNames(name, {attributes.begin(), attributes.end()});
    return false;
}

bool noteUnheldFeature(FeatureConfigStore& store, const std::string& feature) {
    std::string key = folded(feature);
    // Asks whether the feature is held, not whether it is supported: a layer can hold a feature
    // and switch it off, and that name is not a mistake.
    if (store.decideSupport(key).held) return true;
    std::vector<std::string> near = nearestNames(key, featureNames(store));
    printDiagnostic("no loaded layer holds the feature '" + key + "'" +
                    (near.empty() ? "" : "; nearest: " + namesList(near)));
    return false;
}

// Meant to follow a true answer from noteUnheldFeature, as get calls it. One loaded layer that has
// the attribute ends the search without a note; until then the feature's other attribute names are
// gathered from each layer as suggestions.
void noteUnheldAttribute(FeatureConfigStore& store, const std::string& feature,
                         const std::string& attribute) {
    std::string name = folded(feature);
    std::string key = android::attributeKey(name, folded(attribute));
    std::set<std::string> attributes;
    for (const NamedLayer& layer : kLayers) {
        FeatureConfigStore::LayerView view = store.layer(layer.which);
        if (!view.loaded()) continue;
        // The map is searched by the folded name, and a negative index means that this layer lacks
        // the feature.
        ssize_t index = view.map.indexOfKey(android::String8(name.c_str()));
        if (index < 0) continue;
        const android::AttributeMap& attrs = view.map.valueAt(static_cast<size_t>(index));
        if (attrs.indexOfKey(android::String8(key.c_str())) >= 0) return;
        for (size_t i = 0; i < attrs.size(); ++i) attributes.insert(android::attributeOfKey(attrs.keyAt(i).c_str(), name));
    }
    if (attributes.empty()) return;  // no loaded layer holds the feature: said of the feature
    std::vector<std::string> near =
            nearestNames(folded(attribute), {attributes.begin(), attributes.end()});
    printDiagnostic("no loaded layer gives the feature '" + name + "' the attribute '" +
                    folded(attribute) + "'" + (near.empty() ? "" : "; nearest: " + namesList(near)));
}

}  // namespace fenkconfig
