#pragma once

// Property files read as init reads build.prop files (imports followed under the device
// root) and as getprop prints properties, resolved to one value per name before any is set.

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fenkconfig {

struct Property {
    std::string name;
    std::string value;
    std::string origin;  // FILE:LINE of the assignment that won, or "--prop"
};

class PropertyFiles {
public:
    // Reads a file named on the command line, a regular file or a pipe. Returns false with
    // *error, one line, when it cannot be read or one of its lines cannot be; the properties
    // of the lines before it are kept.
    bool readFile(const std::string& path, std::string* error);

    // Reads a file of the device tree, given by its device path; an absent file is skipped
    // with a note, and anything but a regular file is an error. Otherwise as readFile.
    bool readDeviceFile(const std::string& devicePath, std::string* error);

    // Reads the tree's build.prop files in the order init loads them, later ones overriding
    // earlier ones. Returns false as readDeviceFile does.
    bool readTreeFiles(std::string* error);

    // Gives name the value, overriding an earlier one (with a note when the values differ).
    void assign(const std::string& name, const std::string& value, const std::string& origin);

    // Returns one entry per name, in the order of first assignment, each with its last value.
    const std::vector<Property>& properties() const { return mProperties; }
    // Returns what -v shows: imports skipped, lines skipped, values overridden.
    const std::vector<std::string>& notes() const { return mNotes; }
    // Returns every file read, imports included, in the order they were opened.
    const std::vector<std::string>& files() const { return mFiles; }

private:
    struct Source;

    bool readOpened(int fd, const std::string& file, const std::string& filter, int depth,
                    std::string* error);
    bool readText(const std::string& text, const Source& source, std::string* error);
    bool readBuildPropLine(const std::string& line, int number, const Source& source,
                           std::string* error);
    bool importFile(const std::string& line, const std::string& where, const Source& source,
                    std::string* error);

    std::vector<Property> mProperties;
    std::map<std::string, size_t> mIndex;             // name: its entry in mProperties
    std::vector<std::pair<dev_t, ino_t>> mReading;  // the files being read, for import loops
    std::vector<std::string> mNotes;
    std::vector<std::string> mFiles;
};

}  // namespace fenkconfig
