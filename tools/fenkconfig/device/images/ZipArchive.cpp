// libzip reads the archive through a source of our own over ImageBytes, and opens nothing
// itself. An entry is opened as its compressed bytes (ZIP_FL_COMPRESSED), a window of the
// archive read with seeks; deflated ones are inflated by InflatedBytes, which libzip cannot do
// at an offset.

#include "device/images/ZipArchive.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <zip.h>
#include <zlib.h>

#include "device/images/ImageFields.h"
#include "device/images/InflatedBytes.h"
#include "device/images/ReadError.h"

namespace fenkconfig {

namespace {

// Real central directories stay under a few MiB; libzip keeps several times this in memory.
constexpr uint64_t kMaxDirectory = 16 << 20;
// libzip reads up to 64 KiB from the end to find the central directory, then the directory.
constexpr uint64_t kMaxReadOnOpen = kMaxDirectory + (128 << 10);
// Deflate gives at most 1032 bytes for one: 258 bytes copied for 2 bits.
constexpr uint64_t kMaxDeflateRatio = 1032;
// The largest file that any reader takes whole: the CRC-32 of a stored entry up to this size is
// checked when it is read; larger ones are images, read in place where they are needed.
constexpr uint64_t kMaxChecked = 16 << 20;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

// Returns true when name is plain names joined by single '/', none "." or "..".
bool isInsideName(const std::string& name) {
    if (name.empty()) return false;
    for (size_t begin = 0; begin <= name.size();) {
        size_t end = std::min(name.find('/', begin), name.size());
        std::string part = name.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") return false;
        begin = end + 1;
    }
    return true;
}

ImageEntry::Type typeOf(bool slash, uint8_t system, uint32_t attributes) {
    if (slash) return ImageEntry::Type::kDirectory;
    if (system != ZIP_OPSYS_UNIX) return ImageEntry::Type::kFile;
    // A zip writer that sets no type means a file.
    ImageEntry::Type type = entryTypeOfMode(attributes >> 16);
    return type == ImageEntry::Type::kNone ? ImageEntry::Type::kFile : type;
}

std::string libzipError(int code) {
    switch (code) {
        case ZIP_ER_NOZIP:
            return "it is not a zip archive";
        case ZIP_ER_INCONS:
            return "its central directory is damaged";
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return "it cannot be read";
        case ZIP_ER_MEMORY:
            return "its central directory is too large";
        default: {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            std::string text = std::string("libzip cannot read it: ") + zip_error_strerror(&error);
            zip_error_fini(&error);
            return text;
        }
    }
}

}  // namespace

// The source libzip reads the archive through, and the archive it opened; one lock for both,
// since libzip reads an entry by seeking the archive's one source.
class ZipSource {
public:
    explicit ZipSource(std::shared_ptr<const ImageBytes> b) : bytes(std::move(b)) { zip_error_init(&error); }
    ~ZipSource() {
        if (archive != nullptr) zip_discard(archive);
        zip_error_fini(&error);
    }

    static zip_int64_t callback(void* data, void* out, zip_uint64_t length, zip_source_cmd_t command) {
        ZipSource* state = static_cast<ZipSource*>(data);
        uint64_t size = state->bytes->size();
        switch (command) {
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_READ: {
                uint64_t n = std::min<uint64_t>(length, size - std::min(state->at, size));
                if (state->opening && (state->readOnOpen += n) > kMaxReadOnOpen) {
                    state->directoryTooLarge = true;
                    zip_error_set(&state->error, ZIP_ER_MEMORY, 0);
                    return -1;
                }
                if (n > 0 && !state->bytes->read(state->at, out, static_cast<size_t>(n))) {
                    zip_error_set(&state->error, ZIP_ER_READ, EIO);
                    return -1;
                }
                state->at += n;
                return static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_SEEK: {
                zip_int64_t at = zip_source_seek_compute_offset(state->at, size, out, length, &state->error);
                if (at < 0) return -1;
                state->at = static_cast<uint64_t>(at);
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return static_cast<zip_int64_t>(state->at);
            case ZIP_SOURCE_STAT: {
                zip_stat_t* stat = static_cast<zip_stat_t*>(out);
                zip_stat_init(stat);
                stat->size = size;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(*stat);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&state->error, out, length);
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                      ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
            default:
                zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    const std::shared_ptr<const ImageBytes> bytes;
    std::mutex lock;
    zip_t* archive = nullptr;
    zip_error_t error;
    uint64_t at = 0;
    bool opening = true;
    uint64_t readOnOpen = 0;
    bool directoryTooLarge = false;
};

namespace {

// An entry's bytes as the archive stores them, through libzip's window on the archive.
class StoredBytes : public ImageBytes {
public:
    StoredBytes(std::shared_ptr<ZipSource> source, zip_file_t* file, uint64_t size)
        : mSource(std::move(source)), mFile(file), mSize(size) {}
    ~StoredBytes() override {
        std::lock_guard<std::mutex> hold(mSource->lock);
        zip_fclose(mFile);
    }

    uint64_t size() const override { return mSize; }

    bool read(uint64_t offset, void* out, size_t count) const override {
        if (offset > mSize || count > mSize - offset) return false;
        // libzip cannot seek in an entry of no bytes.
        if (count == 0) return true;
        std::lock_guard<std::mutex> hold(mSource->lock);
        if (zip_fseek(mFile, static_cast<zip_int64_t>(offset), SEEK_SET) != 0) return false;
        for (char* to = static_cast<char*>(out); count > 0;) {
            zip_int64_t n = zip_fread(mFile, to, count);
            if (n <= 0) return false;
            to += n;
            count -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    std::shared_ptr<ZipSource> mSource;
    zip_file_t* mFile;
    uint64_t mSize;
};

}  // namespace

bool ZipArchive::isZip(const ImageBytes& bytes) {
    unsigned char magic[4] = {};
    // An entry's local header, or the end of an archive with none.
    return bytes.read(0, magic, sizeof(magic)) && magic[0] == 'P' && magic[1] == 'K' &&
           ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

void ZipArchive::prepareToBeConfined() {
    // A rule, not a zone's name: tzset looks for a file of that name once, here, and never again.
    setenv("TZ", "UTC0", 1);
    tzset();
}

std::unique_ptr<ZipArchive> ZipArchive::open(std::shared_ptr<const ImageBytes> bytes, std::string* error) {
    auto state = std::make_shared<ZipSource>(std::move(bytes));
    zip_error_t opening;
    zip_error_init(&opening);
    zip_source_t* source = zip_source_function_create(ZipSource::callback, state.get(), &opening);
    if (source != nullptr) {
        state->archive = zip_open_from_source(source, ZIP_RDONLY, &opening);
        if (state->archive == nullptr) zip_source_free(source);
    }
    int code = zip_error_code_zip(&opening);
    zip_error_fini(&opening);
    state->opening = false;
    if (state->archive == nullptr) {
        *error = state->directoryTooLarge
                         ? "its central directory passes " + std::to_string(kMaxDirectory >> 20) + " MiB"
                         : libzipError(code);
        return nullptr;
    }
    std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(state)));
    if (!archive->readEntries(error)) return nullptr;
    return archive;
}

ZipArchive::~ZipArchive() = default;

bool ZipArchive::readEntries(std::string* error) {
    zip_t* zip = mSource->archive;
    zip_int64_t count = zip_get_num_entries(zip, 0);
    mEntries.reserve(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(std::max<zip_int64_t>(count, 0)); ++i) {
        zip_stat_t stat;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                    ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
        if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & needed) != needed ||
            zip_file_get_external_attributes(zip, i, 0, &system, &attributes) != 0) {
            return fail(error, "entry " + std::to_string(i) + " cannot be read");
        }
        std::string name = stat.name;
        bool slash = !name.empty() && name.back() == '/';
        if (slash) name.pop_back();
        if (!isInsideName(name)) {
            return fail(error, "entry " + std::to_string(i) + " is named '" + stat.name +
                                       "', which is not a path inside the archive");
        }
        if (!mByName.emplace(name, mEntries.size()).second) return fail(error, "two entries are named " + name);
        mEntries.push_back({i, name, typeOf(slash, system, attributes), stat.size, stat.comp_size, stat.comp_method,
                            stat.encryption_method != ZIP_EM_NONE, stat.crc});
    }
    return true;
}

const ZipEntry* ZipArchive::find(const std::string& name) const {
    auto found = mByName.find(name);
    return found == mByName.end() ? nullptr : &mEntries[found->second];
}

std::shared_ptr<const ImageBytes> ZipArchive::bytes(const ZipEntry& entry, std::string* error) const {
    if (entry.encrypted) {
        *error = "it is encrypted";
        return nullptr;
    }
    if (entry.method != kStored && entry.method != kDeflated) {
        *error = "it is compressed by method " + std::to_string(entry.method) + ", not deflate";
        return nullptr;
    }
    if (entry.method == kStored && entry.size != entry.compressedSize) {
        *error = "it is stored, yet its sizes differ";
        return nullptr;
    }
    if (entry.method == kDeflated && entry.size / kMaxDeflateRatio > entry.compressedSize) {
        *error = "it says it inflates " + std::to_string(entry.compressedSize) + " bytes to " +
                 std::to_string(entry.size) + ", more than deflate gives";
        return nullptr;
    }
    std::shared_ptr<const ImageBytes> stored;
    {
        std::lock_guard<std::mutex> hold(mSource->lock);
        zip_file_t* file = zip_fopen_index(mSource->archive, entry.index, ZIP_FL_COMPRESSED);
        if (file == nullptr) {
            *error = "it cannot be read";
            return nullptr;
        }
        stored = std::make_shared<StoredBytes>(mSource, file, entry.compressedSize);
    }
    if (entry.method == kStored) return stored;
    return std::make_shared<InflatedBytes>(std::move(stored), entry.size, entry.crc);
}

bool ZipArchive::read(const ZipEntry& entry, uint64_t offset, void* out, size_t count, std::string* error) const {
    std::shared_ptr<const ImageBytes> bytes;
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(mLastLock);
        if (mLast != &entry) {
            mLastBytes = this->bytes(entry, error);
            mLast = mLastBytes == nullptr ? nullptr : &entry;
            first = true;
        }
        bytes = mLastBytes;
    }
    if (bytes == nullptr) return false;
    if (entry.method == kDeflated) return static_cast<const InflatedBytes&>(*bytes).read(offset, out, count, error);
    if (first && entry.size <= kMaxChecked) {
        std::vector<unsigned char> all(static_cast<size_t>(entry.size));
        if (!bytes->read(0, all.data(), all.size())) return fail(error, "it cannot be read");
        if (crc32(0, all.data(), static_cast<uInt>(all.size())) != entry.crc) {
            std::lock_guard<std::mutex> hold(mLastLock);
            mLast = nullptr;
            mLastBytes.reset();
            return fail(error, "its CRC-32 does not match its data");
        }
    }
    if (offset > entry.size || count > entry.size - offset) return fail(error, "a read past its end");
    return bytes->read(offset, out, count) || fail(error, "it cannot be read");
}

}  // namespace fenkconfig
