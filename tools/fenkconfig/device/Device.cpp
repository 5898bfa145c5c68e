// Prepares the platform stand-in so that the real store loads the device tree
// given on the command line.

#include "device/Device.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <log/log.h>

#include "device/Images.h"
#include "device/PrivateFolder.h"
#include "readers/PropertyFiles.h"
#include "readers/ReaderErrors.h"
#include "output/Diagnostics.h"

namespace fenkconfig {

namespace {

std::vector<std::string> gPropertyFiles;
std::unique_ptr<android::host::HostDevice> gDevice;  // the tree the store loads, for the run

// Adds the --prop values, each kept exactly as given; false with *error for a value that is
// not NAME=VALUE with a legal name and one line.
bool addPropertyValues(const std::vector<std::string>& props, PropertyFiles* files,
                       std::string* error) {
    for (const std::string& prop : props) {
        size_t eq = prop.find('=');
        std::string name = prop.substr(0, eq);
        if (eq == std::string::npos || !android::host::isLegalPropertyName(name) ||
            prop.find_first_of("\r\n") != std::string::npos) {
            *error = "--prop '" + prop + "': expected NAME=VALUE on one line, NAME a property name";
            return false;
        }
        files->assign(name, prop.substr(eq + 1), "--prop");
    }
    return true;
}

bool readProperties(const Options& options, PropertyFiles* files, std::string* error) {
    if (options.propFiles.empty() && !files->readTreeFiles(error)) return false;
    for (const std::string& file : options.propFiles) {
        if (!files->readFile(file, error)) return false;
    }
    return addPropertyValues(options.props, files, error);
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

}  // namespace

std::shared_ptr<android::FeatureConfigStore> loadedStore() {
    return android::FeatureConfigStore::getInstance();
}

const std::vector<std::string>& propertyFilesRead() { return gPropertyFiles; }

bool useDeviceView(const std::string& root, const std::vector<std::string>& images,
                   std::string* error) {
    struct stat st;
    if (!root.empty() && (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        *error = "--root " + root + ": not a directory";
        return false;
    }
    std::vector<android::host::Partition> partitions;
    for (const std::string& image : images) {
        std::string name = image.substr(0, image.find('='));
        for (const android::host::Partition& earlier : partitions) {
            if (earlier.name == name) {
                *error = "--image " + name + " given twice";
                return false;
            }
        }
        partitions.emplace_back();
        if (!openImage(image, &partitions.back(), error)) return false;
    }
    std::string tree = root;
    if (tree.empty()) tree = partitions.empty() ? "/" : newPrivateFolder("root", error);
    if (tree.empty()) return false;
    // The device boots on the tree alone; the partitions then go over it.
    gDevice = std::make_unique<android::host::HostDevice>(tree);
    android::host::setDeviceView(tree, std::move(partitions));
    return true;
}

bool setUpDevice(const Options& options, std::string* error) {
    android::host::setReportSink(printDiagnostic);
    printStoreReaderErrors();
    if (!useDeviceView(options.root, options.images, error)) return false;

    PropertyFiles files(!options.root.empty() || !options.images.empty());
    bool read = readProperties(options, &files, error);
    gPropertyFiles = files.files();
    if (options.verbosity > 0) {
        for (const std::string& note : files.notes()) printDiagnostic(note);
    }
    if (!read) return false;
    setProperties(files);

    int minPriority = options.verbosity >= 2   ? ANDROID_LOG_DEBUG
                      : options.verbosity == 1 ? ANDROID_LOG_INFO
                                               : ANDROID_LOG_SILENT;
    // The sink runs under the log's lock, so it writes with stdio only.
    android::host::setLogSink([minPriority](int priority, const char* tag, const char* message) {
        if (priority < minPriority) return;
        printStderrLine(android::host::logLine(priority, tag, message));
    });
    return true;
}

}  // namespace fenkconfig
