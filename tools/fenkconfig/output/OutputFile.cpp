#include "output/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <android-base/unique_fd.h>

namespace fenkconfig {

bool writeOutputFile(const std::string& path, const std::function<void(std::FILE* out)>& produce,
                     std::string* error) {
    android::base::unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    std::FILE* out = fd.get() >= 0 ? fdopen(fd.get(), "w") : nullptr;
    if (out == nullptr) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    [[maybe_unused]] int ownedByStream = fd.release();  // fclose closes it
    errno = 0;
    produce(out);
    // A write that failed left the stream's error set; errno tells why, a full disk when a
    // write took nothing.
    int failure = fflush(out) != 0 || ferror(out) ? (errno != 0 ? errno : ENOSPC) : 0;
    if (fclose(out) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        *error = "cannot write " + path + ": " + strerror(failure);
        return false;
    }
    return true;
}

}  // namespace fenkconfig
