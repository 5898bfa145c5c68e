#pragma once

// Property files read as init reads build.prop files (imports followed under the device
// root, each file read from it once) and as getprop prints properties, resolved to one value
// per name before any is set. The one reader of property files: fenkconfig's and
// loadProperties's. Its messages quote the files as they are; whoever prints them escapes them.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include <hostplatform/ReaderLimits.h>

namespace android::host {

struct Property {
    std::string name;
    std::string value;
    std::string origin;  // FILE:LINE of the assignment that won, or the origin given to assign
};

class PropertyFiles {
public:
    // With inTree false there is no device to resolve an import in: imports are skipped with a
    // note, so that no host file is read for one.
    explicit PropertyFiles(bool inTree = true) : mInTree(inTree) {}

    // Reads a file named on the command line, a regular file or a pipe. Returns false with
    // *error, one line starting with path, when it cannot be read or one of its lines cannot be;
    // the properties of the lines before it are kept.
    bool readFile(const std::string& path, std::string* error);

    struct Read;
    // Reads a file named on the command line as readFile does, without applying it, so that one
    // reading can serve many readers: a pipe can be read only once.
    static Read readOnce(const std::string& path);
    // Applies what readOnce read from path; returns as readFile does.
    bool applyRead(const std::string& path, const Read& read, std::string* error);

    // Reads a file of the device tree, given by its device path; an absent file is skipped
    // with a note, and anything but a regular file is an error. Otherwise as readFile.
    bool readDeviceFile(const std::string& devicePath, std::string* error);

    // Reads the tree's build.prop files in the order init loads them, later ones overriding
    // earlier ones. Returns false as readDeviceFile does.
    bool readTreeFiles(std::string* error);

    // Gives name the value, overriding an earlier one (with a note when the values differ).
    void assign(const std::string& name, const std::string& value, const std::string& origin);

    // With keep false, no note is kept, for a reader whose notes nobody is shown; each is
    // still counted in notesLeftOut.
    void keepNotes(bool keep) { mKeepNotes = keep; }

    // Returns one entry per name, in the order of first assignment, each with its last value.
    const std::vector<Property>& properties() const { return mProperties; }
    // Returns what -v shows: imports skipped, lines skipped, values overridden; the first
    // kMaxNotesKept of them.
    const std::vector<std::string>& notes() const { return mNotes; }
    // Returns how many notes there were beyond those kept.
    size_t notesLeftOut() const { return mNotesLeftOut; }
    // Returns every file read, imports included, each once, in the order they were first read.
    const std::vector<std::string>& files() const { return mFiles; }

    // How many property files a run takes in, imports included, however often one is imported:
    // far beyond any real device, and a fan-out of imports ends here.
    static constexpr size_t kMaxFilesTaken = 256;
    // How many bytes of them it takes in, each import counted at its file's size: twice the
    // largest file, so that importing one large file over and over ends here.
    static constexpr size_t kMaxBytesTaken = 2 * kMaxPropertyFileSize;
    // How many notes are kept: more than anyone reads, and a file of a million overrides costs
    // no more.
    static constexpr size_t kMaxNotesKept = 1000;

    enum class Opened { kYes, kAbsent, kFailed };

    // A file's lines as read once, for every import of it.
    struct Lines {
        dev_t dev;
        ino_t ino;
        std::vector<std::string> lines;
        size_t bytes;  // the file's size
        bool getprop;  // getprop's form rather than build.prop's
    };
    // A command-line file as readOnce read it: its lines, or the error readFile would give.
    struct Read {
        bool read = false;
        bool opened = false;  // false: the file itself could not be opened, as error says
        Lines lines;
        std::string error;
        std::vector<std::string> files;  // what files() gains by it
    };

private:
    struct Source;

    // Finds the lines of a device file, read on the first call: kAbsent when the tree has no
    // such file, kFailed with *reason when it cannot be read.
    Opened deviceFile(const std::string& device, const Lines** lines, std::string* reason);
    bool readCommandLineFile(const std::string& path, Lines* lines, bool* opened, std::string* error);
    bool readOpened(int fd, const std::string& file, Lines* out, std::string* reason);
    // Counts one more file of bytes taken in; false with *error naming the import chain past
    // either limit.
    bool take(const std::string& file, size_t bytes, const std::string& where, std::string* error);
    // Returns true when one more note is to be kept, else counts it as left out.
    bool keepsNote();
    void note(std::string text);
    bool apply(const Lines& lines, const Source& source, std::string* error);
    bool applyBuildProp(const std::vector<std::string>& lines, const Source& source, std::string* error);
    bool applyGetprop(const std::vector<std::string>& lines, const Source& source, std::string* error);
    bool readBuildPropLine(const std::string& line, int number, const Source& source,
                           std::string* error);
    bool importFile(const std::string& line, const std::string& where, const Source& source,
                    std::string* error);

    bool mInTree;
    std::vector<Property> mProperties;
    std::map<std::string, size_t> mIndex;  // name: its entry in mProperties
    std::map<std::string, Lines> mRead;    // device path: what it held
    std::vector<const Lines*> mReading;    // the files being read, for import loops
    std::vector<std::string> mChain;       // and their names, for the error that ends a fan-out
    size_t mTaken = 0;
    size_t mBytesTaken = 0;
    bool mKeepNotes = true;
    std::vector<std::string> mNotes;
    size_t mNotesLeftOut = 0;
    std::vector<std::string> mFiles;
};

}  // namespace android::host
