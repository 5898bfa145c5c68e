#pragma once

// The messages between an image's reader and its clients, each one frame's body, encoded as
// CBOR. A body is taken only as the one type of message that it names, with fields of their
// types.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <hostplatform/ReaderLimits.h>

#include "device/Frames.h"
#include "device/images/FileSystemImage.h"

namespace fenkconfig {

// The largest file that any reader takes.
constexpr uint64_t kMaxFileBytes = android::host::kMaxFileTaken;
// The most names that one listing of a directory holds, and the longest name.
constexpr size_t kMaxNames = 1 << 16;
constexpr size_t kMaxNameBytes = 255;
// The largest frame of any message: a file of kMaxFileBytes, or kMaxNames names, and their fields.
constexpr size_t kMaxFrame = 24 << 20;
// The largest frame of a request: a path and a few numbers.
constexpr size_t kMaxRequestFrame = 64 << 10;

// The reader's first message: the file systems that its image file holds, one for a plain
// image, several for a super image or a zip.
struct Holdings {
    struct FileSystem {
        std::string name;   // "" for the image as a whole
        std::string label;  // what it is, e.g. "ext4"
    };
    std::vector<FileSystem> fileSystems;
    std::vector<std::string> notes;  // damaged copies of metadata that a backup stood in for
};

// Why a request, or the reader's start, failed: one line.
struct Failure {
    std::string text;
};

// Asks for one entry of a file system, its bytes included up to kMaxFileBytes.
struct LookUpRequest {
    uint32_t fileSystem = 0;
    std::string path;  // plain names joined by '/', "" for the root
};

// What a lookup found. type kNone: no such entry.
struct EntryAnswer {
    ImageEntry::Type type = ImageEntry::Type::kNone;
    uint64_t size = 0;    // a file's bytes, a link target's length
    std::string target;   // a link's
    std::string bytes;    // a file's, when size is at most kMaxFileBytes
};

// Asks for the names in one directory of a file system.
struct ListRequest {
    uint32_t fileSystem = 0;
    std::string path;
    uint32_t maxNames = 0;
};

// A directory's names; none when there is no such directory.
struct NamesAnswer {
    std::vector<std::string> names;
};

// Each returns the message as a frame's body.
std::string encode(const Holdings& message);
std::string encode(const Failure& message);
std::string encode(const LookUpRequest& message);
std::string encode(const EntryAnswer& message);
std::string encode(const ListRequest& message);
std::string encode(const NamesAnswer& message);

// Each fills *out from a frame's body; false when the body is not that type of message with
// fields of their types.
bool decode(const std::string& body, Holdings* out);
bool decode(const std::string& body, Failure* out);
bool decode(const std::string& body, LookUpRequest* out);
bool decode(const std::string& body, EntryAnswer* out);
bool decode(const std::string& body, ListRequest* out);
bool decode(const std::string& body, NamesAnswer* out);

}  // namespace fenkconfig
