// Each image file is read by a reader process of its own, confined before it parses a byte of
// it, and opened once per run, in the process that starts the children: every partition and
// child that names it shares that reader and the folder its entries are put into.

#include "device/Images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include <android-base/unique_fd.h>

#include "device/FolderEntries.h"
#include "device/ImageClient.h"
#include "device/ImageReader.h"
#include "device/PrivateFolder.h"
#include "device/images/ImageFields.h"
#include "OptionNames.h"

namespace fenkconfig {

namespace {

bool gReadFailed = false;

// An image as this run opened it.
struct Opened {
    std::string folder;  // what has been put there so far, shared by every child
    std::string absent;  // the paths found missing so far, also shared
    std::shared_ptr<ImageClient> reader;
};

std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Opened>> gOpened;
// By the name it was given: a child finds it again without opening the file.
std::map<std::string, std::shared_ptr<Opened>> gByName;

bool fail(std::string* error, const std::string& file, const std::string& why) {
    *error = std::string(kImageFlag) + " " + file + ": " + why;
    return false;
}

// Opens the image in fd for the whole run; false with *error saying why it cannot be read.
bool openOnce(android::base::unique_fd fd, const std::string& file, const std::string& name, Opened* out,
              std::string* error) {
    std::string folder = newPrivateFolder(name, error);
    if (folder.empty()) return false;
    out->folder = folder + "/files";
    out->absent = folder + "/absent";
    for (const std::string& made : {out->folder, out->absent}) {
        if (mkdir(made.c_str(), 0700) != 0) {
            *error = "cannot make " + made + ": " + strerror(errno);
            return false;
        }
    }
    StartedReader started;
    if (!startImageReader(std::move(fd), &started, error)) return false;
    out->reader = std::make_shared<ImageClient>(file, started.process.pid, std::move(started.door));
    Holdings holdings;
    return out->reader->begin(std::move(started.first), &holdings, error);
}

}  // namespace

bool openImage(const std::string& option, android::host::Partition* out, std::string* error) {
    size_t eq = option.find('=');
    std::string name = option.substr(0, eq);
    std::string file = eq == std::string::npos ? "" : option.substr(eq + 1);
    if (!isPlainName(name) || file.empty()) {
        *error = std::string(kImageFlag) + " '" + option + "': expected NAME=FILE, NAME a partition such as vendor";
        return false;
    }
    auto named = gByName.find(file);
    if (named == gByName.end()) {
        android::base::unique_fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (fd < 0) return fail(error, file, std::string("cannot read: ") + strerror(errno));
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(error, file, "not a regular file");
        auto key = std::make_pair(st.st_dev, st.st_ino);
        auto known = gOpened.find(key);
        if (known == gOpened.end()) {
            auto opened = std::make_shared<Opened>();
            std::string why;
            if (!openOnce(std::move(fd), file, name, opened.get(), &why)) return fail(error, file, why);
            known = gOpened.emplace(key, std::move(opened)).first;
        }
        named = gByName.emplace(file, known->second).first;
    }
    std::shared_ptr<Opened> opened = named->second;
    out->name = name;
    out->folder = opened->folder;
    out->label = file;
    out->takeOut = [opened, file](const std::string& path, std::string* problem) {
        // What the image lacks is asked for once a run, as what it holds is put in the folder once.
        if (isNotedAbsent(opened->absent, path)) return true;
        EntryAnswer entry;
        std::string why;
        if (opened->reader->lookUp(0, path, &entry, &why) && putEntry(opened->folder, path, entry, &why)) {
            if (entry.type == ImageEntry::Type::kNone) noteAbsent(opened->absent, path);
            return true;
        }
        *problem = file + ": cannot take out /" + path + ": " + why;
        gReadFailed = true;
        return false;
    };
    out->list = [opened, file](const std::string& path, std::vector<std::string>* names, std::string* problem) {
        std::string why;
        if (opened->reader->list(0, path, names, &why)) return true;
        *problem = file + ": cannot list /" + path + ": " + why;
        gReadFailed = true;
        return false;
    };
    return true;
}

bool openImages(const std::vector<std::string>& options, std::string* error) {
    for (const std::string& option : options) {
        android::host::Partition partition;
        if (!openImage(option, &partition, error)) return false;
    }
    return true;
}

bool imageReadFailed() { return gReadFailed; }

}  // namespace fenkconfig
