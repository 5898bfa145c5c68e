/*
 * Serves an open file as ImageBytes, with its size taken once by fstat and every read checked
 * against that size.
 */
#include "device/images/ImageBytes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <android-base/file.h>

namespace fenkconfig {

namespace {

class FileBytes : public ImageBytes {
public:
    FileBytes(android::base::unique_fd fd, uint64_t size) : mFd(std::move(fd)), mSize(size) {}

    uint64_t size() const override { return mSize; }

    bool read(uint64_t offset, void* out, size_t count) const override {
        // Written without offset + count, which could wrap: for size 100 and offset 90, a count of
        // 11 is refused.
        if (offset > mSize || count > mSize - offset) return false;
        return android::base::ReadFullyAtOffset(mFd, out, count, static_cast<off64_t>(offset));
    }

private:
    // Owned, so the file closes with the last shared_ptr to these bytes.
    android::base::unique_fd mFd;
    uint64_t mSize;
};

}  // namespace

std::shared_ptr<const ImageBytes> fileBytes(android::base::unique_fd fd, std::string* error) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = std::string("cannot read: ") + strerror(errno);
        return nullptr;
    }
    return std::make_shared<FileBytes>(std::move(fd), static_cast<uint64_t>(st.st_size));
}

}  // namespace fenkconfig
