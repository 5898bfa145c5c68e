#include "device/images/Packages.h"

#include <algorithm>
#include <cctype>

#include "device/images/ReadError.h"
#include "device/images/SuperImage.h"
#include "device/images/ZipArchive.h"
#include "device/images/ZipFolder.h"

namespace fenkconfig {

namespace {

// A factory package's zip of images holds a super image: three levels, and one to spare.
constexpr unsigned kMaxDepth = 4;

// A partition or image that holds no file system this reader can read: every lookup says why,
// so that only a load that reaches it fails.
class UnreadableImage : public FileSystemImage {
public:
    explicit UnreadableImage(std::string why) : mWhy(std::move(why)) {}
    bool lookUp(const std::string&, ImageEntry*, std::string* error) override { return fail(error); }
    bool list(const ImageEntry&, size_t, std::vector<std::string>*, std::string* error) override { return fail(error); }
    bool read(const ImageEntry&, uint64_t, size_t, void*, std::string* error) override { return fail(error); }

private:
    bool fail(std::string* error) const {
        *error = mWhy;
        return false;
    }
    const std::string mWhy;
};

// Adds what the image at name holds (nullptr: it cannot be read, for why): its file system
// named name, or each of a package's named name:INNER. Returns false with *error only when a
// package in it cannot be read.
bool addImage(std::shared_ptr<const ImageBytes> bytes, std::string why, const std::string& name, unsigned depth,
              std::vector<NamedFileSystem>* out, std::vector<std::string>* notes, std::string* error) {
    std::vector<NamedFileSystem> inner;
    std::vector<std::string> innerNotes;
    if (bytes != nullptr && bytes->size() == 0) {
        why = "it is empty";
    } else if (bytes != nullptr && !openImageFile(bytes, depth + 1, &inner, &innerNotes, &why)) {
        if (isPackage(*bytes)) return fail(error, name + ": " + why);
        inner.clear();
    }
    for (const std::string& note : innerNotes) notes->push_back(name + ": " + note);
    if (inner.empty()) {
        out->push_back({name, "unreadable", std::make_unique<UnreadableImage>(why)});
    }
    for (NamedFileSystem& fs : inner) {
        out->push_back({fs.name.empty() ? name : name + ":" + fs.name, fs.label, std::move(fs.image)});
    }
    if (out->size() > kMaxFileSystems) {
        return fail(error, "it holds more than " + std::to_string(kMaxFileSystems) + " file systems");
    }
    return true;
}

bool openSuper(std::shared_ptr<const ImageBytes> bytes, unsigned depth, std::vector<NamedFileSystem>* out,
               std::vector<std::string>* notes, std::string* error) {
    std::shared_ptr<const SuperImage> slotA = SuperImage::open(bytes, 0, error);
    if (slotA == nullptr) return false;
    // Slot b's partitions as its own metadata maps them, which an update may have changed.
    std::shared_ptr<const SuperImage> slotB = slotA;
    if (slotA->metadataSlots() > 1) {
        slotB = SuperImage::open(bytes, 1, error);
        if (slotB == nullptr) return false;
    }
    for (const auto& [super, slot] : {std::make_pair(slotA, 'a'), std::make_pair(slotB, 'b')}) {
        // Both slots read the one geometry: its note once.
        for (const std::string& note : super->notes()) {
            if (std::find(notes->begin(), notes->end(), note) == notes->end()) notes->push_back(note);
        }
        for (const SuperImage::Partition& partition : super->partitions()) {
            if ((partition.slot == 'b') != (slot == 'b')) continue;
            if (!addImage(super->bytes(partition), "", partition.name, depth, out, notes, error)) return false;
        }
    }
    if (out->empty()) return fail(error, "a super image of no partitions");
    return true;
}

// Returns true for a target-files package's partition folder: upper-case letters, digits, '_'.
bool isPartitionFolder(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return isupper(static_cast<unsigned char>(c)); }) &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return isupper(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c)) || c == '_';
           });
}

bool endsWith(const std::string& name, const std::string& end) {
    return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

bool openZip(std::shared_ptr<const ImageBytes> bytes, unsigned depth, std::vector<NamedFileSystem>* out,
             std::vector<std::string>* notes, std::string* error) {
    std::shared_ptr<const ZipArchive> archive = ZipArchive::open(std::move(bytes), error);
    if (archive == nullptr) return false;
    // The folders first: a package that holds VENDOR/ and IMAGES/vendor.img is read fastest so.
    std::vector<std::string> folders;
    for (const ZipEntry& entry : archive->entries()) {
        std::string top = entry.name.substr(0, entry.name.find('/'));
        bool folder = top.size() < entry.name.size() || entry.type == ImageEntry::Type::kDirectory;
        if (folder && isPartitionFolder(top) && std::find(folders.begin(), folders.end(), top) == folders.end()) {
            folders.push_back(top);
        }
    }
    for (const std::string& top : folders) {
        std::unique_ptr<ZipFolder> folder = ZipFolder::open(archive, top, error);
        if (folder == nullptr) return false;
        out->push_back({top, "folder", std::move(folder)});
        if (out->size() > kMaxFileSystems) {
            return fail(error, "it holds more than " + std::to_string(kMaxFileSystems) + " file systems");
        }
    }
    for (const ZipEntry& entry : archive->entries()) {
        if (entry.type != ImageEntry::Type::kFile || !(endsWith(entry.name, ".img") || endsWith(entry.name, ".zip"))) {
            continue;
        }
        std::string why;
        std::shared_ptr<const ImageBytes> image = archive->bytes(entry, &why);
        if (!addImage(std::move(image), why, entry.name, depth, out, notes, error)) return false;
    }
    if (out->empty()) return fail(error, "a zip of no partition folders or images");
    return true;
}

}  // namespace

bool isPackage(const ImageBytes& bytes) { return SuperImage::isSuper(bytes) || ZipArchive::isZip(bytes); }

bool openPackage(std::shared_ptr<const ImageBytes> bytes, unsigned depth, std::vector<NamedFileSystem>* out,
                 std::vector<std::string>* notes, std::string* error) {
    if (depth >= kMaxDepth) return fail(error, "packages nested more than " + std::to_string(kMaxDepth) + " deep");
    std::vector<NamedFileSystem> held;
    bool read = SuperImage::isSuper(*bytes) ? openSuper(std::move(bytes), depth, &held, notes, error)
                                            : openZip(std::move(bytes), depth, &held, notes, error);
    if (!read) return false;
    for (NamedFileSystem& fs : held) out->push_back(std::move(fs));
    return true;
}

}  // namespace fenkconfig
