// Prepares the platform stand-in so that the real store loads the device tree
// given on the command line.

#include "device/Device.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include <FeatureConfigNames.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/PropertyFiles.h>
#include <log/log.h>

#include "device/Images.h"
#include "device/PrivateFolder.h"
#include "OptionNames.h"
#include "readers/PipesReadAhead.h"
#include "readers/ReaderErrors.h"
#include "output/Counts.h"
#include "output/Diagnostics.h"
#include "output/NearNames.h"

namespace fenkconfig {

namespace {

using android::host::Property;
using android::host::PropertyFiles;

std::vector<std::string> gPropertyFiles;
std::map<std::string, std::string> gPropertyOrigins;  // name: where its value came from
std::unique_ptr<android::host::HostDevice> gDevice;  // the tree the store loads, for the run

// Adds the --prop values, each kept exactly as given; false with *error for a value that is
// not NAME=VALUE with a legal name and one line. Each shows as --prop where it came from,
// whichever side gave it.
bool addPropertyValues(const std::vector<Given>& props, PropertyFiles* files, std::string* error) {
    for (const Given& prop : props) {
        size_t eq = prop.value.find('=');
        std::string name = prop.value.substr(0, eq);
        if (eq == std::string::npos || !android::host::isLegalPropertyName(name) ||
            prop.value.find_first_of("\r\n") != std::string::npos) {
            *error = prop.option + " '" + prop.value + "': expected NAME=VALUE on one line, NAME a property name";
            return false;
        }
        files->assign(name, prop.value.substr(eq + 1), kPropFlag);
    }
    return true;
}

// Returns true when device gives files of its own as side B: its root, an image or its
// property files.
bool givesOwnFiles(const DeviceSettings& device) {
    return device.rootOption == kToRootFlag || device.propFilesOption == kToPropsFlag ||
           std::any_of(device.images.begin(), device.images.end(),
                       [](const Given& image) { return image.option == kToImageFlag; });
}

// Side B's files differ from side A's, so a --prop of side A that also applies to side B may
// hide what side B's own files give: said always, since the diff then compares A with A.
void noteSideAOverrides(const DeviceSettings& device, const PropertyFiles& files) {
    if (!givesOwnFiles(device)) return;
    for (const Given& prop : device.props) {
        if (prop.option != kPropFlag) continue;  // side B's own, a variant's among them
        size_t eq = prop.value.find('=');
        if (eq == std::string::npos) continue;  // refused when it is applied
        std::string name = prop.value.substr(0, eq);
        std::string value = prop.value.substr(eq + 1);
        for (const Property& property : files.properties()) {
            if (property.name != name || property.value == value) continue;
            printDiagnostic(std::string("side B: side A's ") + kPropFlag + " " + prop.value + " overrides " +
                            property.origin + ", " + name + "=" + property.value + "; give " + kToPropFlag + " " +
                            name + "=" + property.value + " to compare that");
        }
    }
}

bool readProperties(const DeviceSettings& device, PropertyFiles* files, std::string* error) {
    if (device.propFiles.empty() && !files->readTreeFiles(error)) return false;
    for (const std::string& file : device.propFiles) {
        if (!readPropertyFile(file, device.propFilesOption, files, error)) return false;
    }
    // Before the values are applied, while the files' own are still there.
    noteSideAOverrides(device, *files);
    return addPropertyValues(device.props, files, error);
}

// Returns the value the files give name, "" when none does.
std::string valueIn(const PropertyFiles& files, const char* name) {
    for (const Property& property : files.properties()) {
        if (property.name == name) return property.value;
    }
    return "";
}

// Returns the first component of a device path: "product" of /product/etc/xgm.
std::string topOf(const std::string& path) {
    size_t begin = path.find_first_not_of('/');
    if (begin == std::string::npos || begin == 0) return "";
    return path.substr(begin, path.find('/', begin) - begin);
}

// An image at a name that no path of the load starts with would never be read; the load's
// paths start at the partitions and at the directories that the xgm properties name.
bool checkImageNames(const DeviceSettings& device, const PropertyFiles& files, std::string* error) {
    std::vector<std::string> names = partitionNames();
    for (const char* property : {android::kRegionDirProperty, android::kFenkDirProperty}) {
        std::string top = topOf(valueIn(files, property));
        if (!top.empty() && std::find(names.begin(), names.end(), top) == names.end()) {
            names.push_back(top);
        }
    }
    for (const Given& image : device.images) {
        std::string name = image.value.substr(0, image.value.find('='));
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        *error = image.option + " " + name + "=...: the device mounts no /" + name +
                 "; NAME is one of " + namesList(nearestFirst(name, names), names.size());
        return false;
    }
    return true;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool holdsPartitions(const std::string& folder) {
    return std::any_of(partitionNames().begin(), partitionNames().end(),
                       [&](const std::string& name) { return isDirectory(folder + "/" + name); });
}

// Returns the folder one or three levels down (a build's out/target/product/NAME) that holds
// partition folders, or "".
std::string treeBelow(const std::string& root) {
    for (const std::string& below : {std::string(), std::string("/target/product")}) {
        DIR* dir = opendir((root + below).c_str());
        if (dir == nullptr) continue;
        std::string found;
        // A bound, so that a huge folder given by mistake costs little.
        for (int i = 0; i < 4096 && found.empty(); ++i) {
            dirent* entry = readdir(dir);
            if (entry == nullptr) break;
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (holdsPartitions(root + below + "/" + name)) found = root + below + "/" + name;
        }
        closedir(dir);
        if (!found.empty()) return found;
    }
    return "";
}

// As init does once every file is read: each name is set once, with the value that won.
void setProperties(const PropertyFiles& files) {
    for (const Property& property : files.properties()) {
        int result = android::host::setProperty(property.name, property.value);
        if (result != 0) {
            printDiagnostic(property.origin + ": the property service refuses " + property.name +
                            " with a value of " + std::to_string(property.value.size()) +
                            " bytes (" + std::to_string(result) + "); it stays unset");
        }
    }
}

// Makes device's root with each NAME=FILE image over /NAME the device tree that the next store
// loads. Returns false with *error, one line, when the root is not a directory, an image cannot
// be read or a NAME is given twice.
bool useDeviceView(const DeviceSettings& device, std::string* error) {
    struct stat st;
    const std::string& root = device.root;
    if (!root.empty() && (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        *error = device.rootOption + " " + root + ": not a directory";
        return false;
    }
    std::vector<android::host::Partition> partitions;
    for (const Given& image : device.images) {
        std::string name = image.value.substr(0, image.value.find('='));
        for (const android::host::Partition& earlier : partitions) {
            if (earlier.name == name) {
                *error = image.option + " " + name + " given twice";
                return false;
            }
        }
        partitions.emplace_back();
        if (!openImage(image.value, image.option, &partitions.back(), error)) return false;
    }
    std::string tree = root;
    if (tree.empty()) tree = partitions.empty() ? "/" : emptyPrivateFolder(error);
    if (tree.empty()) return false;
    // The device boots on the tree alone; the partitions then go over it.
    gDevice = std::make_unique<android::host::HostDevice>(tree);
    android::host::setDeviceView(tree, std::move(partitions));
    return true;
}

}  // namespace

bool setUpDevice(const DeviceSettings& device, std::string* error) {
    android::host::setReportSink(printDiagnostic);
    printStoreReaderErrors();
    if (!useDeviceView(device, error)) return false;

    PropertyFiles files(!device.root.empty() || !device.images.empty());
    files.keepNotes(device.verbosity > 0);
    bool read = readProperties(device, &files, error);
    gPropertyFiles = files.files();
    if (device.verbosity > 0) {
        for (const std::string& note : files.notes()) printDiagnostic(note);
        if (files.notesLeftOut() > 0) {
            printDiagnostic(countText(files.notesLeftOut()) + " more notes on the property files left out");
        }
    }
    if (!read || !checkImageNames(device, files, error)) return false;
    setProperties(files);
    for (const Property& property : files.properties()) gPropertyOrigins[property.name] = property.origin;
    int minPriority = device.verbosity >= 2   ? ANDROID_LOG_DEBUG
                      : device.verbosity == 1 ? ANDROID_LOG_INFO
                                               : ANDROID_LOG_SILENT;
    // Without -v, ANDROID_LOG_TAGS chooses, as it does for the platform's host tools; it names
    // a priority by tag, so then every line is made and the sink filters it.
    bool byTags = device.verbosity == 0 && getenv("ANDROID_LOG_TAGS") != nullptr;
    // The sink runs under the log's lock, so it writes with stdio only. Lines below minPriority
    // are not even made.
    android::host::setLogSink(
            [byTags](int priority, const char* tag, const char* message) {
                if (byTags && !android::host::logTagsPass(priority, tag)) return;
                printStderrLine(android::host::logLine(priority, tag, message));
            },
            byTags ? 0 : minPriority);
    return true;
}

const std::vector<std::string>& partitionNames() {
    static const std::vector<std::string> kNames = {"odm", "oem", "product", "system", "system_ext", "vendor"};
    return kNames;
}

std::shared_ptr<android::FeatureConfigStore> loadedStore() {
    return android::FeatureConfigStore::getInstance();
}

const std::vector<std::string>& propertyFilesRead() { return gPropertyFiles; }

std::string propertyOrigin(const std::string& name) {
    auto known = gPropertyOrigins.find(name);
    return known != gPropertyOrigins.end() ? known->second : "";
}

bool openRunImages(std::vector<std::string>* images, std::vector<std::string>* sideBImages, char slot,
                   std::string* error) {
    // Made here, so that every child's tree of partitions alone boots on this one folder.
    if ((!images->empty() || !sideBImages->empty()) && emptyPrivateFolder(error).empty()) return false;
    if (!lowerImages(images, kImageFlag, slot, error)) return false;
    if (lowerImages(sideBImages, kToImageFlag, slot, error)) return true;
    // As diff names side B's device.
    *error = "side B: " + *error;
    return false;
}

void noteRootWithoutPartitions(const DeviceSettings& device) {
    const std::string& root = device.root;
    // Images lay partitions over side A's tree and, unless replaced, side B's too.
    if (root.empty() || !device.images.empty() || !isDirectory(root) || holdsPartitions(root)) return;
    std::string below = treeBelow(root);
    printDiagnostic(device.rootOption + " " + root +
                    " holds none of the partition folders (" + namesList(partitionNames()) + ")" +
                    (below.empty() ? "" : "; " + below + " does"));
}

}  // namespace fenkconfig
