/*
 * Tells what an image file holds and hands its bytes to the reader for it. The bytes are first
 * expanded if sparse, then tried as a package, and only then probed for a file system's magic
 * number, which picks a reader from a small table. Packages add their own file systems to the
 * caller's list; a plain image adds one with an empty name.
 */
#include "device/images/ImageFile.h"

#include <cstdint>

#include "device/images/ErofsImage.h"
#include "device/images/Ext4Image.h"
#include "device/images/LittleEndian.h"
#include "device/images/Packages.h"
#include "device/images/SparseBytes.h"
#include "device/images/ZipArchive.h"

namespace fenkconfig {

namespace {

enum class Kind { kUnknown, kExt4, kErofs };

constexpr uint32_t kErofsMagic = 0xe0f5e1e2;  // at 1024
constexpr uint16_t kExt4Magic = 0xef53;       // at 1024 + 56
constexpr size_t kHeaderSize = 1024 + 64;

Kind kindOf(const ImageBytes& bytes) {
    unsigned char header[kHeaderSize] = {};
    // Bytes shorter than the 1088 of the header are kUnknown, even if a magic number would fit in
    // them.
    if (!bytes.read(0, header, sizeof(header))) return Kind::kUnknown;
    if (littleEndian(header + 1024, 4) == kErofsMagic) return Kind::kErofs;
    if (littleEndian(header + 1024 + 56, 2) == kExt4Magic) return Kind::kExt4;
    return Kind::kUnknown;
}

// Returns the image that bytes are, a sparse one expanded; nullptr with *error when its chunk
// map is damaged.
std::shared_ptr<const ImageBytes> expanded(std::shared_ptr<const ImageBytes> bytes, bool* sparse, std::string* error) {
    *sparse = SparseBytes::isSparse(*bytes);
    if (!*sparse) return bytes;
    return SparseBytes::open(std::move(bytes), error);
}

// Gives each reader's open one common signature, so that their addresses fit in one table although
// each returns a pointer to its own class.
template <typename Image>
std::unique_ptr<FileSystemImage> openAs(std::shared_ptr<const ImageBytes> bytes, std::string* error) {
    return Image::open(std::move(bytes), error);
}

}  // namespace

void prepareImageReaders() {
    Ext4Image::prepare();
    ZipArchive::prepareToBeConfined();
}

bool openImageFile(std::shared_ptr<const ImageBytes> bytes, unsigned depth, std::vector<NamedFileSystem>* out,
                   std::vector<std::string>* notes, std::string* error) {
    bool sparse;
    // Must come first: the checks below look at the image's own offsets, which a sparse file does
    // not keep.
    bytes = expanded(std::move(bytes), &sparse, error);
    if (bytes == nullptr) return false;
    if (isPackage(*bytes)) return openPackage(std::move(bytes), depth, out, notes, error);
    // Each kind of file system that a reader of its own reads in place.
    const struct {
        Kind kind;
        const char* label;
        std::unique_ptr<FileSystemImage> (*open)(std::shared_ptr<const ImageBytes> bytes, std::string* error);
    } readers[] = {
            {Kind::kExt4, "ext4", openAs<Ext4Image>},
            {Kind::kErofs, "EROFS", openAs<ErofsImage>},
    };
    Kind kind = kindOf(*bytes);
    for (const auto& reader : readers) {
        if (reader.kind != kind) continue;
        std::string why;
        // bytes is passed as a copy of the shared_ptr, so the reader can keep the data alive after
        // this returns.
        std::unique_ptr<FileSystemImage> image = reader.open(bytes, &why);
        if (image == nullptr) {
            *error = std::string("cannot read the ") + reader.label + " image: " + why;
            return false;
        }
        // Appended, with nothing cleared first, so what *out already holds stays.
        out->push_back({"", reader.label, std::move(image)});
        return true;
    }
    *error = sparse ? "a sparse image of something else than ext4, EROFS or a super image"
                    : "not an ext4, EROFS or super image, raw or sparse, nor a zip";
    return false;
}

}  // namespace fenkconfig
