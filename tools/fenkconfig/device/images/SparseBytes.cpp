// The sparse format: a 28-byte header (magic, version 1.x, header sizes, block size, block and
// chunk counts), then each chunk as a 12-byte header (type, output blocks, bytes in the file
// with the header) and its data: raw blocks, a 4-byte fill value, nothing, or a CRC: the CRC32
// of every expanded byte before it, skipped blocks counted as zeros.

#include "device/images/SparseBytes.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "device/images/LittleEndian.h"
#include "device/images/ReadError.h"

namespace fenkconfig {

namespace {

constexpr uint32_t kSparseMagic = 0xed26ff3a;
constexpr uint16_t kChunkRaw = 0xcac1;
constexpr uint16_t kChunkFill = 0xcac2;
constexpr uint16_t kChunkDontCare = 0xcac3;
constexpr uint16_t kChunkCrc = 0xcac4;
// Real images hold thousands of chunks; the map of more would cost more memory than a tool
// should take for one image.
constexpr uint32_t kMaxChunks = 1u << 22;
// Beyond any partition: 1 PiB, so that no size computed below can overflow.
constexpr uint64_t kMaxImageSize = 1ull << 50;

// Returns true when a chunk of a known type holds the data bytes that type needs for length
// expanded bytes.
bool holdsWhatItsTypeNeeds(uint32_t type, uint64_t outBlocks, uint64_t data, uint64_t length) {
    switch (type) {
        case kChunkRaw:
            return data == length;
        case kChunkFill:
            return data == 4;
        case kChunkDontCare:
            return data == 0;
        default:  // a CRC
            return data == 4 && outBlocks == 0;
    }
}

// Returns the CRC32 of count copies of a 4-byte value, in O(log count) steps however long.
uint32_t repeatedCrc(uint32_t value, uint64_t count) {
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    uint32_t power = static_cast<uint32_t>(crc32(0, bytes, 4));
    uint64_t powerLength = 4;
    uint32_t result = 0;  // the CRC32 of nothing
    for (; count > 0; count >>= 1) {
        if (count & 1) result = static_cast<uint32_t>(crc32_combine(result, power, static_cast<z_off_t>(powerLength)));
        power = static_cast<uint32_t>(crc32_combine(power, power, static_cast<z_off_t>(powerLength)));
        powerLength *= 2;
    }
    return result;
}

}  // namespace

bool SparseBytes::isSparse(const ImageBytes& bytes) {
    unsigned char magic[4] = {};
    return bytes.read(0, magic, sizeof(magic)) && littleEndian(magic, 4) == kSparseMagic;
}

std::unique_ptr<SparseBytes> SparseBytes::open(std::shared_ptr<const ImageBytes> bytes, std::string* error) {
    uint64_t fileSize = bytes->size();
    std::unique_ptr<SparseBytes> image(new SparseBytes(std::move(bytes)));
    if (!image->readChunkMap(fileSize, error)) {
        *error = "a damaged sparse image: " + *error;
        return nullptr;
    }
    return image;
}

bool SparseBytes::readChunkMap(uint64_t fileSize, std::string* error) {
    unsigned char header[28];
    if (!mBytes->read(0, header, sizeof(header))) return fail(error, "its header is cut short");
    uint32_t major = littleEndian(header + 4, 2);
    uint32_t headerSize = littleEndian(header + 8, 2);
    uint32_t chunkHeaderSize = littleEndian(header + 10, 2);
    uint32_t blockSize = littleEndian(header + 12, 4);
    uint32_t totalBlocks = littleEndian(header + 16, 4);
    uint32_t totalChunks = littleEndian(header + 20, 4);
    if (major != 1) return fail(error, "version " + std::to_string(major) + ", not 1");
    if (headerSize < 28 || chunkHeaderSize < 12) return fail(error, "its header sizes are too small");
    if (blockSize == 0 || blockSize % 4 != 0) return fail(error, "a block size of " + std::to_string(blockSize));
    if (totalChunks > kMaxChunks || totalChunks > fileSize / chunkHeaderSize) {
        return fail(error, std::to_string(totalChunks) + " chunks, more than its file can hold");
    }
    mChunks.reserve(totalChunks);
    std::vector<Checksum> checksums;
    uint64_t at = headerSize;
    uint64_t blocks = 0;
    for (uint32_t i = 0; i < totalChunks; ++i) {
        unsigned char chunk[12];
        std::string where = "chunk " + std::to_string(i);
        if (!mBytes->read(at, chunk, sizeof(chunk))) return fail(error, where + " is cut short");
        uint32_t type = littleEndian(chunk, 2);
        uint64_t outBlocks = littleEndian(chunk + 4, 4);
        uint64_t inFile = littleEndian(chunk + 8, 4);
        uint64_t length = outBlocks * blockSize;
        if (type < kChunkRaw || type > kChunkCrc) return fail(error, where + " has an unknown type");
        if (inFile < chunkHeaderSize || !holdsWhatItsTypeNeeds(type, outBlocks, inFile - chunkHeaderSize, length)) {
            return fail(error, where + " does not hold what its type needs");
        }
        if (at + inFile > fileSize) return fail(error, where + " runs past the end of the file");
        if (mSize + length > kMaxImageSize) return fail(error, "it declares more than 1 PiB");
        if (type == kChunkRaw) {
            mChunks.push_back({mSize, length, Chunk::kRaw, 0, at + chunkHeaderSize});
        } else if (type == kChunkDontCare) {
            mChunks.push_back({mSize, length, Chunk::kZero, 0, 0});
        } else {
            unsigned char bytes[4];  // the fill value or the CRC
            if (!mBytes->read(at + chunkHeaderSize, bytes, sizeof(bytes))) return fail(error, where + " is cut short");
            uint32_t value = littleEndian(bytes, 4);
            if (type == kChunkCrc) {
                checksums.push_back({i, mSize, value});
            } else {
                mChunks.push_back({mSize, length, value == 0 ? Chunk::kZero : Chunk::kFill, value, 0});
            }
        }
        if (length == 0 && type != kChunkCrc) mChunks.pop_back();  // nothing to find in it
        mSize += length;
        blocks += outBlocks;
        at += inFile;
    }
    if (blocks != totalBlocks) {
        return fail(error, "its chunks hold " + std::to_string(blocks) + " blocks, its header says " +
                                   std::to_string(totalBlocks));
    }
    return checksums.empty() || verify(checksums, error);
}

bool SparseBytes::verify(const std::vector<Checksum>& checksums, std::string* error) const {
    std::vector<unsigned char> buffer(1 << 20);
    uint32_t crc = 0;
    auto chunk = mChunks.begin();
    for (const Checksum& checksum : checksums) {
        for (; chunk != mChunks.end() && chunk->start < checksum.offset; ++chunk) {
            if (chunk->kind != Chunk::kRaw) {
                uint32_t part = repeatedCrc(chunk->kind == Chunk::kFill ? chunk->fill : 0, chunk->length / 4);
                crc = static_cast<uint32_t>(crc32_combine(crc, part, static_cast<z_off_t>(chunk->length)));
                continue;
            }
            for (uint64_t done = 0; done < chunk->length;) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), chunk->length - done));
                if (!mBytes->read(chunk->fileOffset + done, buffer.data(), n)) {
                    return fail(error, "its data cannot be read for the checksum of chunk " +
                                               std::to_string(checksum.chunk));
                }
                crc = static_cast<uint32_t>(crc32(crc, buffer.data(), static_cast<uInt>(n)));
                done += n;
            }
        }
        if (crc != checksum.value) {
            return fail(error, "chunk " + std::to_string(checksum.chunk) +
                                       " holds a CRC32 that the data before it do not have");
        }
    }
    return true;
}

bool SparseBytes::read(uint64_t offset, void* out, size_t count) const {
    return offset <= mSize && count <= mSize - offset && readStretches(mChunks, *mBytes, offset, out, count);
}

}  // namespace fenkconfig
