// One z_stream is the cursor: a read at or after it inflates on from where it is, any other from
// the last checkpoint before the read. A checkpoint is taken at a deflate block boundary, where
// the stream's state is only the bits left of the byte it stopped in and the 32 KiB inflated
// before it (the dictionary that later blocks may copy from).

#include "device/images/InflatedBytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "device/images/ReadError.h"

namespace fenkconfig {

namespace {

constexpr size_t kWindow = 32 << 10;
constexpr size_t kInput = 64 << 10;
constexpr uint64_t kRunLimit = 64ull << 30;
// Checkpoints at least 1 MiB apart, and no more than 512 of them (16 MiB of windows) however
// large the data: a read inflates no more than one spacing before what it reads.
constexpr uint64_t kMinSpacing = 1 << 20;
constexpr uint64_t kMaxCheckpoints = 512;
// The spans between checkpoints read last are kept inflated, up to 16 MiB, so that reads near
// one another (a file system's tables, a file's blocks) inflate their span once. A span ends at
// the first block boundary past the spacing, and zlib's blocks give up to 8 MiB (of zeros, say);
// a longer span, which only a deflater of other habits makes, is read without being kept.
constexpr uint64_t kKeptBytes = 16 << 20;
constexpr uint64_t kLongestBlock = 8 << 20;

}  // namespace

InflateLimit& InflateLimit::run() {
    static InflateLimit limit(kRunLimit);
    return limit;
}

bool InflateLimit::charge(uint64_t bytes, std::string* error) {
    if (mUsed.fetch_add(bytes) + bytes <= mLimit) return true;
    bool gibibytes = mLimit >= (1u << 30);
    return fail(error, "it inflates more than the " + std::to_string(mLimit >> (gibibytes ? 30 : 20)) +
                               (gibibytes ? " GiB" : " MiB") + " that a run may inflate");
}

class InflatedBytes::Cursor {
public:
    Cursor(std::shared_ptr<const ImageBytes> deflated, uint64_t size, uint32_t crc, InflateLimit& limit)
        : mDeflated(std::move(deflated)),
          mSize(size),
          mCrc(crc),
          mSpacing(std::max(kMinSpacing, size / kMaxCheckpoints + 1)),
          mMaxKept(mSpacing + kLongestBlock),
          mLimit(limit) {}

    ~Cursor() {
        if (mWindow != nullptr) inflateEnd(&mStream);
    }

    bool read(uint64_t offset, unsigned char* out, size_t count, std::string* error) {
        std::lock_guard<std::mutex> hold(mLock);
        if (!mDamage.empty()) return fail(error, mDamage);
        if (offset > mSize || count > mSize - offset) return fail(error, "a read past its end");
        if (mWindow == nullptr && count > 0 && !start(error)) return false;
        // Span by span: a span runs from one checkpoint to the next, the first from the start.
        while (count > 0) {
            size_t span =
                    static_cast<size_t>(std::upper_bound(mCheckpoints.begin(), mCheckpoints.end(), offset,
                                                         [](uint64_t at, const Checkpoint& c) { return at < c.out; }) -
                                        mCheckpoints.begin());
            const Checkpoint* from = span == 0 ? nullptr : &mCheckpoints[span - 1];
            uint64_t begin = from == nullptr ? 0 : from->out;
            const std::vector<unsigned char>* bytes = nullptr;
            if (!keep(span, from, &bytes, error)) return false;
            size_t n;
            if (bytes != nullptr) {
                // The span may end before offset: the pass goes on in the next.
                uint64_t end = begin + bytes->size();
                n = static_cast<size_t>(offset < end ? std::min<uint64_t>(count, end - offset) : 0);
                if (n > 0) memcpy(out, bytes->data() + (offset - begin), n);
            } else {
                uint64_t end = span < mCheckpoints.size() ? mCheckpoints[span].out : mSize;
                n = static_cast<size_t>(std::min<uint64_t>(count, end - offset));
                if (!inflateAt(from, offset, out, n, error)) return false;
            }
            out += n;
            offset += n;
            count -= n;
        }
        return true;
    }

private:
    struct Checkpoint {
        uint64_t out;
        uint64_t in;
        int bits;  // of the byte before in, still to be read
        std::unique_ptr<unsigned char[]> window;
    };

    bool start(std::string* error) {
        if (inflateInit2(&mStream, -15) != Z_OK) return fail(error, "cannot start inflating it");
        mWindow.reset(new unsigned char[kWindow]);
        mInput.reset(new unsigned char[kInput]);
        return true;
    }

    // Fills out with the n bytes at offset, inflated by the cursor from where it is or from
    // the checkpoint from.
    bool inflateAt(const Checkpoint* from, uint64_t offset, unsigned char* out, size_t n, std::string* error) {
        uint64_t fromOut = from == nullptr ? 0 : from->out;
        if ((!mLive || mOut > offset || mOut < fromOut) && !restart(from, error)) return false;
        while (mOut < offset + n) {
            uint64_t before = mOut;
            if (!step(error)) return false;
            // What this step inflated of [offset, offset + n), out of the ring.
            uint64_t begin = std::max(before, offset);
            uint64_t end = std::min(mOut, offset + n);
            if (begin < end) memcpy(out + (begin - offset), mWindow.get() + begin % kWindow, end - begin);
        }
        return verifyAtEnd(error);
    }

    // Sets *bytes to the bytes of span, from the checkpoint from to the next one or the end:
    // inflated once, on to that checkpoint when the pass has not reached it yet, and kept with
    // the spans read last; to nullptr for a span too long to keep. Returns false with *error
    // when they cannot be inflated.
    bool keep(size_t span, const Checkpoint* from, const std::vector<unsigned char>** bytes, std::string* error) {
        for (auto it = mKept.begin(); it != mKept.end(); ++it) {
            if (it->span == span) {
                mKept.splice(mKept.begin(), mKept, it);
                *bytes = &mKept.front().bytes;
                return true;
            }
        }
        uint64_t begin = from == nullptr ? 0 : from->out;
        if (span < mCheckpoints.size() && mCheckpoints[span].out - begin > mMaxKept) return true;
        if ((!mLive || mOut != begin) && !restart(from, error)) return false;
        std::vector<unsigned char> inflated;
        while (!(span < mCheckpoints.size() && mOut >= mCheckpoints[span].out) && mOut < mSize) {
            uint64_t before = mOut;
            if (!step(error)) return false;
            if (mOut - begin > mMaxKept) return true;  // the cursor goes on from here
            inflated.insert(inflated.end(), mWindow.get() + before % kWindow,
                            mWindow.get() + before % kWindow + (mOut - before));
        }
        if (!verifyAtEnd(error)) return false;
        mKeptBytes += inflated.size();
        mKept.push_front({span, std::move(inflated)});
        while (mKept.size() > 1 && mKeptBytes > kKeptBytes) {
            mKeptBytes -= mKept.back().bytes.size();
            mKept.pop_back();
        }
        *bytes = &mKept.front().bytes;
        return true;
    }

    // Checks the data once a pass in order from the start has just reached their end.
    bool verifyAtEnd(std::string* error) { return mVerified || mCovered < mSize || mOut < mSize || finish(error); }

    bool damaged(const std::string& why, std::string* error) {
        mDamage = why;
        mLive = false;
        return fail(error, why);
    }

    // Puts the cursor at from, or at the start.
    bool restart(const Checkpoint* from, std::string* error) {
        mLive = false;
        if (inflateReset(&mStream) != Z_OK) return fail(error, "cannot start inflating it");
        mStream.avail_in = 0;
        mOut = from == nullptr ? 0 : from->out;
        mInAt = from == nullptr ? 0 : from->in;
        if (from != nullptr) {
            if (from->bits > 0) {
                unsigned char byte;
                if (!mDeflated->read(from->in - 1, &byte, 1)) return fail(error, "its deflated data cannot be read");
                inflatePrime(&mStream, from->bits, byte >> (8 - from->bits));
            }
            // The ring is not filled again: the next checkpoint is a spacing further on, past
            // all that it holds now.
            inflateSetDictionary(&mStream, from->window.get(), kWindow);
        }
        mLive = true;
        return true;
    }

    bool refill(std::string* error) {
        if (mStream.avail_in > 0 || mInAt >= mDeflated->size()) return true;
        size_t n = static_cast<size_t>(std::min<uint64_t>(kInput, mDeflated->size() - mInAt));
        if (!mDeflated->read(mInAt, mInput.get(), n)) {
            mLive = false;
            return fail(error, "its deflated data cannot be read");
        }
        mStream.next_in = mInput.get();
        mStream.avail_in = static_cast<uInt>(n);
        mInAt += n;
        return true;
    }

    // Inflates at the cursor up to the next block boundary, the ring's end or the size.
    bool step(std::string* error) {
        if (!refill(error)) return false;
        size_t at = static_cast<size_t>(mOut % kWindow);
        size_t room = static_cast<size_t>(std::min<uint64_t>(kWindow - at, mSize - mOut));
        mStream.next_out = mWindow.get() + at;
        mStream.avail_out = static_cast<uInt>(room);
        uInt inBefore = mStream.avail_in;
        int result = inflate(&mStream, Z_BLOCK);
        size_t produced = room - mStream.avail_out;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            return damaged("its deflated data are damaged", error);
        }
        if (result == Z_STREAM_END && mOut + produced < mSize) {
            return damaged("it inflates to fewer bytes than its size", error);
        }
        if (produced == 0 && mStream.avail_in == inBefore) {
            return damaged("its deflated data end before its size", error);
        }
        if (!mLimit.charge(produced, error)) {
            mLive = false;
            return false;
        }
        mOut += produced;
        if (mOut > mCovered) {
            uint64_t from = std::max(mCovered, mOut - produced);
            mCoveredCrc = static_cast<uint32_t>(
                    crc32(mCoveredCrc, mWindow.get() + from % kWindow, static_cast<uInt>(mOut - from)));
            mCovered = mOut;
        }
        bool boundary = (mStream.data_type & 128) != 0 && (mStream.data_type & 64) == 0;
        uint64_t last = mCheckpoints.empty() ? 0 : mCheckpoints.back().out;
        if (boundary && mOut >= last + mSpacing) {
            Checkpoint checkpoint{mOut, mInAt - mStream.avail_in, mStream.data_type & 7,
                                  std::unique_ptr<unsigned char[]>(new unsigned char[kWindow])};
            for (size_t i = 0; i < kWindow; ++i) checkpoint.window[i] = mWindow[(mOut + i) % kWindow];
            mCheckpoints.push_back(std::move(checkpoint));
        }
        return true;
    }

    // Checks, once the cursor has inflated all size bytes in order from the start, that the
    // data end there and hold the CRC-32 they should.
    bool finish(std::string* error) {
        for (;;) {
            if (!refill(error)) return false;
            unsigned char extra;
            mStream.next_out = &extra;
            mStream.avail_out = 1;
            uInt inBefore = mStream.avail_in;
            int result = inflate(&mStream, Z_BLOCK);
            if (mStream.avail_out == 0) return damaged("it inflates to more bytes than its size", error);
            if (result == Z_STREAM_END) break;
            if (result != Z_OK && result != Z_BUF_ERROR) return damaged("its deflated data are damaged", error);
            if (mStream.avail_in == inBefore) return damaged("its deflated data do not end", error);
        }
        mLive = false;  // past the end: the next read starts again
        if (mCoveredCrc != mCrc) return damaged("its CRC-32 does not match its data", error);
        mVerified = true;
        return true;
    }

    const std::shared_ptr<const ImageBytes> mDeflated;
    const uint64_t mSize;
    const uint32_t mCrc;
    const uint64_t mSpacing;
    const uint64_t mMaxKept;
    InflateLimit& mLimit;

    std::mutex mLock;
    z_stream mStream = {};
    bool mLive = false;
    std::unique_ptr<unsigned char[]> mWindow;  // the last 32 KiB inflated, byte n at n % 32 KiB
    std::unique_ptr<unsigned char[]> mInput;
    uint64_t mOut = 0;   // inflated by the cursor
    uint64_t mInAt = 0;  // of the next deflated byte to read into mInput
    // What the passes in order from the start have covered.
    std::vector<Checkpoint> mCheckpoints;
    // Spans inflated lately, the last read first.
    struct Span {
        size_t span;
        std::vector<unsigned char> bytes;
    };
    std::list<Span> mKept;
    uint64_t mKeptBytes = 0;
    uint64_t mCovered = 0;
    uint32_t mCoveredCrc = 0;
    bool mVerified = false;
    std::string mDamage;
};

InflatedBytes::InflatedBytes(std::shared_ptr<const ImageBytes> deflated, uint64_t size, uint32_t crc,
                             InflateLimit& limit)
    : mSize(size), mCursor(new Cursor(std::move(deflated), size, crc, limit)) {}

InflatedBytes::~InflatedBytes() = default;

bool InflatedBytes::read(uint64_t offset, void* out, size_t count) const {
    std::string ignored;
    return read(offset, out, count, &ignored);
}

bool InflatedBytes::read(uint64_t offset, void* out, size_t count, std::string* error) const {
    return mCursor->read(offset, static_cast<unsigned char*>(out), count, error);
}

}  // namespace fenkconfig
