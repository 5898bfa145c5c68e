// Each image file is read by a reader process of its own, confined before it parses a byte of
// it, and opened once per run, in the process that starts the children: every partition and
// child that names it shares that reader and the folder its entries are put into. A package's
// file systems share its reader, each with a folder of its own.

#include "device/Images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
#include "device/Device.h"
#include "device/images/ImageFields.h"
#include "device/images/ImageFile.h"
#include "OptionNames.h"
#include "output/Diagnostics.h"
#include "output/NearNames.h"

namespace fenkconfig {

namespace {

bool gReadFailed = false;

// An image file as this run opened it.
struct Opened {
    std::string folder;  // the private folder: files/N what has been put there so far of file
                         // system N, absent/N the paths found missing so far, shared by every child
    std::shared_ptr<ImageClient> reader;
    Holdings holdings;                    // what the reader said the file holds
    bool slotNoted = false;               // that slot a is read of its two: said once a run
};

std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Opened>> gOpened;
// By the name it was given: a child finds it again without opening the file.
std::map<std::string, std::shared_ptr<Opened>> gByName;

// Returns false with *error naming the file by flag, the option that gave it as typed: --image,
// or side B's --to-image.
bool fail(std::string* error, const std::string& flag, const std::string& file, const std::string& why) {
    *error = flag + " " + file + ": " + why;
    return false;
}

// Returns false with *error saying that option, given by flag, is not NAME=FILE[:PART].
bool failOption(std::string* error, const std::string& flag, const std::string& option) {
    *error = flag + " '" + option + "': expected NAME=FILE, NAME a partition such as vendor";
    return false;
}

// Opens the image in fd for the whole run; false with *error saying why it cannot be read.
bool openOnce(android::base::unique_fd fd, const std::string& file, const std::string& name, Opened* out,
              std::string* error) {
    std::string folder = newPrivateFolder(name, error);
    if (folder.empty()) return false;
    out->folder = folder;
    StartedReader started;
    if (!startImageReader(std::move(fd), &started, error)) return false;
    out->reader = std::make_shared<ImageClient>(file, started.process.pid, std::move(started.door));
    if (!out->reader->begin(std::move(started.first), &out->holdings, error)) return false;
    if (out->holdings.fileSystems.size() > kMaxFileSystems) {
        *error = "its reader says it holds more than " + std::to_string(kMaxFileSystems) + " file systems";
        return false;
    }
    // A damaged copy is noted once each, and no more of them than of the file systems they hold.
    if (out->holdings.notes.size() > kMaxFileSystems) {
        *error = "its reader notes more than " + std::to_string(kMaxFileSystems) + " damaged copies of metadata";
        return false;
    }
    for (const std::string& note : out->holdings.notes) printDiagnostic(file + ": " + note);
    // The folders of each file system, made before any child shares them.
    std::vector<std::string> places = {out->folder + "/files", out->folder + "/absent"};
    for (size_t fs = 0; fs < out->holdings.fileSystems.size(); ++fs) {
        places.push_back(out->folder + "/files/" + std::to_string(fs));
        places.push_back(out->folder + "/absent/" + std::to_string(fs));
    }
    for (const std::string& place : places) {
        if (mkdir(place.c_str(), 0700) != 0) {
            *error = "cannot make " + place + ": " + strerror(errno);
            return false;
        }
    }
    return true;
}

// An --image option: NAME=FILE[:PART], or FILE alone.
struct ImageOption {
    std::string name;  // "" when FILE is given alone
    std::string file;
    std::string part;  // the file system in FILE, "" for FILE as a whole
};

bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// FILE is the whole text after '=' when it names a file; else what comes before the first ':'
// that leaves a file, since a PART of a package in a package holds ':' too.
ImageOption parseOption(const std::string& option) {
    ImageOption parsed;
    size_t eq = option.find('=');
    parsed.name = eq == std::string::npos ? "" : option.substr(0, eq);
    parsed.file = eq == std::string::npos ? option : option.substr(eq + 1);
    if (gByName.count(parsed.file) != 0 || isRegularFile(parsed.file)) return parsed;
    for (size_t colon = parsed.file.find(':'); colon != std::string::npos; colon = parsed.file.find(':', colon + 1)) {
        std::string file = parsed.file.substr(0, colon);
        if (gByName.count(file) != 0 || isRegularFile(file)) {
            parsed.part = parsed.file.substr(colon + 1);
            parsed.file = file;
            break;
        }
    }
    return parsed;
}

// Returns the image file, opened once per run; nullptr with *error naming it.
std::shared_ptr<Opened> openFile(const std::string& file, const std::string& name, const std::string& flag,
                                 std::string* error) {
    auto named = gByName.find(file);
    if (named != gByName.end()) return named->second;
    android::base::unique_fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd < 0) {
        fail(error, flag, file, std::string("cannot read: ") + strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(error, flag, file, "not a regular file");
        return nullptr;
    }
    auto key = std::make_pair(st.st_dev, st.st_ino);
    auto known = gOpened.find(key);
    if (known == gOpened.end()) {
        auto opened = std::make_shared<Opened>();
        std::string why;
        if (!openOnce(std::move(fd), file, name, opened.get(), &why)) {
            fail(error, flag, file, why);
            return nullptr;
        }
        known = gOpened.emplace(key, std::move(opened)).first;
    }
    return gByName.emplace(file, known->second).first->second;
}

// Returns true when the file holds file systems of a package rather than one image's.
bool isPackage(const Opened& opened) {
    return !opened.holdings.fileSystems.empty() && !opened.holdings.fileSystems[0].name.empty();
}

// Returns the names of the file systems a package holds, for messages.
std::string heldNames(const Opened& opened) {
    std::vector<std::string> names;
    for (const Holdings::FileSystem& fs : opened.holdings.fileSystems) names.push_back(fs.name);
    return namesList(names);
}

// A file system of a package as the partition it holds.
struct Candidate {
    std::string partition;  // "vendor"
    char slot;              // 'a', 'b', or 0
    std::string part;       // its name in the package
    bool readable;          // false for what the reader found no file system in
};

// Returns the partition that the package's file system fs holds, from the last part of its
// name: a zip's folder VENDOR, an image .../vendor.img, a super image's vendor_a; its partition
// "" when the device mounts none of that name.
Candidate candidateOf(const Holdings::FileSystem& fs) {
    Candidate candidate{"", '\0', fs.name, fs.label != "unreadable"};
    std::string name = fs.name.substr(fs.name.rfind(':') + 1);
    name = name.substr(name.rfind('/') + 1);
    if (fs.label == "folder") {
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(tolower(c)); });
    } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".img") == 0) {
        name.resize(name.size() - 4);
    }
    if (name.size() > 2 && name[name.size() - 2] == '_' && (name.back() == 'a' || name.back() == 'b')) {
        candidate.slot = name.back();
        name.resize(name.size() - 2);
    }
    const std::vector<std::string>& mounted = partitionNames();
    if (std::find(mounted.begin(), mounted.end(), name) != mounted.end()) candidate.partition = name;
    return candidate;
}

// Appends NAME=FILE:PART to *out for each partition of the package that the option takes: the
// one named, or each one the device mounts but those in explicit; the slot's where it holds
// both slots.
bool lowerPackage(const ImageOption& option, const std::string& flag, Opened& opened, char slot,
                  const std::vector<std::string>& explicit_, std::vector<std::string>* out, std::string* error) {
    std::vector<Candidate> candidates;
    bool slots[2] = {false, false};
    for (const Holdings::FileSystem& fs : opened.holdings.fileSystems) {
        Candidate candidate = candidateOf(fs);
        if (candidate.partition.empty() || (!option.name.empty() && candidate.partition != option.name)) continue;
        if (candidate.slot != '\0') slots[candidate.slot - 'a'] = true;
        candidates.push_back(candidate);
    }
    // What can be read before what cannot: a super_empty.img's empty system_a yields to system.img.
    std::stable_partition(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.readable; });
    char chosen = slot != '\0' ? slot : 'a';
    if (slot != '\0' && (slots[0] || slots[1]) && !slots[slot - 'a']) {
        return fail(error, flag, option.file,
                    kSlotFlag + std::string(" ") + slot + ": it holds no partition of slot " + slot);
    }
    if (slot == '\0' && slots[0] && slots[1] && !opened.slotNoted) {
        printDiagnostic(option.file + " holds slots a and b; reading slot a (" + kSlotFlag + " b for the other)");
        opened.slotNoted = true;
    }
    std::vector<std::string> taken;
    for (const Candidate& candidate : candidates) {
        if (candidate.slot != '\0' && candidate.slot != chosen) continue;
        if (std::find(taken.begin(), taken.end(), candidate.partition) != taken.end()) continue;
        taken.push_back(candidate.partition);
        if (option.name.empty() &&
            std::find(explicit_.begin(), explicit_.end(), candidate.partition) != explicit_.end()) {
            continue;
        }
        out->push_back(candidate.partition + "=" + option.file + ":" + candidate.part);
    }
    if (taken.empty()) {
        return fail(error, flag, option.file,
                    (option.name.empty() ? "holds no partition the device mounts (" + namesList(partitionNames()) + ")"
                                         : "holds no " + option.name + " partition") +
                            "; it holds " + heldNames(opened));
    }
    return true;
}

}  // namespace

bool openImage(const std::string& option, const std::string& flag, android::host::Partition* out,
               std::string* error) {
    ImageOption parsed = parseOption(option);
    if (!isPlainName(parsed.name) || parsed.file.empty()) return failOption(error, flag, option);
    std::shared_ptr<Opened> opened = openFile(parsed.file, parsed.name, flag, error);
    if (opened == nullptr) return false;
    const std::vector<Holdings::FileSystem>& held = opened->holdings.fileSystems;
    uint32_t fs = 0;
    if (parsed.part.empty() && isPackage(*opened)) {
        return fail(error, flag, parsed.file,
                    "a package of " + heldNames(*opened) + "; give it alone, or as " + parsed.name + "=" +
                            parsed.file + ":PART for one of them");
    }
    if (!parsed.part.empty()) {
        auto found = std::find_if(held.begin(), held.end(), [&](const auto& one) { return one.name == parsed.part; });
        if (!isPackage(*opened) || found == held.end()) {
            return fail(error, flag, parsed.file,
                        "holds no " + parsed.part +
                                (isPackage(*opened) ? "; it holds " + heldNames(*opened) : "; it is one partition's image"));
        }
        fs = static_cast<uint32_t>(found - held.begin());
    }
    std::string file = parsed.file;
    out->name = parsed.name;
    out->label = parsed.part.empty() ? file : file + ":" + parsed.part;
    // A folder of a zip shows its paths as the zip names them: target_files.zip:VENDOR/etc/x.
    out->shown = fs < held.size() && held[fs].label == "folder" ? out->label : out->label + ":";
    out->folder = opened->folder + "/files/" + std::to_string(fs);
    std::string folder = out->folder;
    std::string absent = opened->folder + "/absent/" + std::to_string(fs);
    std::string label = out->label;
    out->takeOut = [opened, fs, folder, absent, label](const std::string& path, std::string* problem) {
        // What the image lacks is asked for once a run, as what it holds is put in the folder once.
        if (isNotedAbsent(absent, path)) return true;
        EntryAnswer entry;
        std::string why;
        if (opened->reader->lookUp(fs, path, &entry, &why) && putEntry(folder, path, entry, &why)) {
            if (entry.type == ImageEntry::Type::kNone) noteAbsent(absent, path);
            return true;
        }
        *problem = label + ": cannot take out /" + path + ": " + why;
        gReadFailed = true;
        return false;
    };
    out->list = [opened, fs, label](const std::string& path, std::vector<std::string>* names, std::string* problem) {
        std::string why;
        if (opened->reader->list(fs, path, names, &why)) return true;
        *problem = label + ": cannot list /" + path + ": " + why;
        gReadFailed = true;
        return false;
    };
    return true;
}

bool lowerImages(std::vector<std::string>* options, const std::string& flag, char slot, std::string* error) {
    std::vector<std::string> explicit_;
    for (const std::string& option : *options) {
        ImageOption parsed = parseOption(option);
        if (!parsed.name.empty()) explicit_.push_back(parsed.name);
    }
    std::vector<std::string> lowered;
    for (const std::string& option : *options) {
        ImageOption parsed = parseOption(option);
        if (!parsed.name.empty() && !isPlainName(parsed.name)) return failOption(error, flag, option);
        std::shared_ptr<Opened> opened =
                openFile(parsed.file, parsed.name.empty() ? "package" : parsed.name, flag, error);
        if (opened == nullptr) return false;
        if (!parsed.part.empty() || !isPackage(*opened)) {
            if (parsed.name.empty()) {
                return fail(error, flag, parsed.file, "one partition's image; give it as NAME=" + parsed.file);
            }
            lowered.push_back(option);
        } else if (!lowerPackage(parsed, flag, *opened, slot, explicit_, &lowered, error)) {
            return false;
        }
    }
    *options = std::move(lowered);
    // Each partition is opened here too, so that what does not add up is said before any child starts.
    for (const std::string& option : *options) {
        android::host::Partition partition;
        if (!openImage(option, flag, &partition, error)) return false;
    }
    return true;
}

bool imageReadFailed() { return gReadFailed; }

std::vector<int> imageDescriptors() {
    std::vector<int> fds;
    for (const auto& [key, opened] : gOpened) {
        if (!opened->reader) continue;
        std::vector<int> reader = opened->reader->descriptors();
        fds.insert(fds.end(), reader.begin(), reader.end());
    }
    return fds;
}

}  // namespace fenkconfig
