#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include <utils/Errors.h>

namespace android {

// Hashes the text of a key up to its first NUL, as far as strcmp looks: keys that compare
// equal hash alike. Only string keys (c_str() and size()) are hashed; others get no miss filter.
template <typename K, typename = void>
struct KeyedVectorHash {
    static constexpr bool kUsable = false;
    static uint64_t of(const K&) { return 0; }
};
template <typename K>
struct KeyedVectorHash<K, std::void_t<decltype(std::declval<const K&>().c_str()),
                                       decltype(std::declval<const K&>().size())>> {
    static constexpr bool kUsable = true;
    static uint64_t of(const K& key) {
        const char* text = key.c_str();
        // Read as words up to the first NUL, found by the words themselves: no strlen. The
        // word holding the NUL keeps only the bytes before it, however it was read.
        size_t readable = key.size() + 1;  // the text and its terminator
        uint64_t h = 0x9e3779b97f4a7c15ULL;
        size_t i = 0;
        for (; i + 8 <= readable; i += 8) {
            uint64_t word;
            memcpy(&word, text + i, 8);
            uint64_t zero = (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
            if (zero != 0) {
                unsigned bits = static_cast<unsigned>(__builtin_ctzll(zero)) & ~7u;
                return finish(h, bits == 0 ? 0 : word & (~uint64_t(0) >> (64 - bits)), i + bits / 8);
            }
            h = (h ^ word) * 0xff51afd7ed558ccdULL;
            h ^= h >> 32;
        }
        uint64_t rest = 0;
        size_t k = 0;
        for (; text[i + k] != 0; ++k) rest |= uint64_t(static_cast<unsigned char>(text[i + k])) << (8 * k);
        return finish(h, rest, i + k);
    }

private:
    static uint64_t finish(uint64_t h, uint64_t last, size_t length) {
        h = (h ^ last ^ (uint64_t(length) << 56)) * 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 29);
    }
};

// Compares keys three-way (<0, 0, >0): with compare() when the key has it (one strcmp
// a step instead of two operator< calls), else with operator<.
template <typename K, typename = void>
struct KeyedVectorCompare {
    static int of(const K& a, const K& b) { return a < b ? -1 : (b < a ? 1 : 0); }
};
template <typename K>
struct KeyedVectorCompare<K, std::void_t<decltype(std::declval<const K&>().compare(std::declval<const K&>()))>> {
    static int of(const K& a, const K& b) { return a.compare(b); }
};

// A map kept sorted by key: lookups are binary searches and entries are walked
// in ascending key order by index. The entries sit in blocks of at most
// kMaxBlock, so an insert in the middle moves one block rather than every later
// entry: merging layers whose keys interleave stays O(n log n). A large map also
// keeps a two-bit-per-key filter of its keys' hashes, so that most lookups of an
// absent key end without a binary search (a query asks up to three layers).
template <typename KEY, typename VALUE>
class KeyedVector {
public:
    KeyedVector() = default;

    size_t size() const { return mSize; }
    bool isEmpty() const { return mSize == 0; }
    void clear() {
        mBlocks.clear();
        mStarts.clear();
        mFilter.clear();
        mSize = 0;
    }
    // Reserves room for size entries; returns the new capacity.
    ssize_t setCapacity(size_t size) {
        if (mBlocks.empty()) mBlocks.emplace_back();
        std::vector<Entry>& last = mBlocks.back();
        size_t room = size > mSize ? size - mSize : 0;
        last.reserve(std::min(last.size() + room, kMaxBlock + 1));
        return static_cast<ssize_t>(mSize + last.capacity() - last.size());
    }

    // Returns the position of key, or NAME_NOT_FOUND (negative) when it is absent.
    ssize_t indexOfKey(const KEY& key) const {
        size_t block, pos;
        if (!locate(key, &block, &pos)) return NAME_NOT_FOUND;
        return static_cast<ssize_t>(startOf(block) + pos);
    }

    const KEY& keyAt(size_t index) const { return entryAt(index).first; }
    const VALUE& valueAt(size_t index) const { return entryAt(index).second; }

    // Inserts key, or replaces its value when present; returns its position.
    ssize_t add(const KEY& key, const VALUE& value) { return put(key, value); }
    ssize_t add(KEY&& key, VALUE&& value) { return put(std::move(key), std::move(value)); }

protected:
    const VALUE* find(const KEY& key) const {
        size_t block, pos;
        return locate(key, &block, &pos) ? &mBlocks[block][pos].second : nullptr;
    }

private:
    using Entry = std::pair<KEY, VALUE>;
    static constexpr size_t kMaxBlock = 128;

    static typename std::vector<Entry>::const_iterator lowerBound(const std::vector<Entry>& entries,
                                                                  const KEY& key) {
        return std::lower_bound(entries.begin(), entries.end(), key,
                                [](const Entry& e, const KEY& k) { return e.first < k; });
    }

    // The first block whose last key is not below key; mBlocks.size() when there is none.
    size_t blockFor(const KEY& key) const {
        size_t lo = 0, hi = mBlocks.size();
        if (mSize == 0) return hi;  // setCapacity may have left one empty block
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (mBlocks[mid].back().first < key) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    // Finds key: its block and its position there. Returns false when it is absent. One
    // three-way comparison a step, stopping at the equal key: each step is a strcmp.
    bool locate(const KEY& key, size_t* block, size_t* pos) const {
        if (mSize == 0 || !mayHold(key)) return false;
        size_t lo = 0, hi = mBlocks.size();
        while (lo < hi) {  // the first block whose last key is not below key
            size_t mid = lo + (hi - lo) / 2;
            const std::vector<Entry>& entries = mBlocks[mid];
            int c = KeyedVectorCompare<KEY>::of(entries.back().first, key);
            if (c < 0) {
                lo = mid + 1;
            } else if (c > 0) {
                hi = mid;
            } else {
                *block = mid;
                *pos = entries.size() - 1;
                return true;
            }
        }
        if (lo == mBlocks.size()) return false;
        const std::vector<Entry>& entries = mBlocks[lo];
        size_t first = 0, last = entries.size() - 1;  // the last key is above key
        while (first < last) {
            size_t mid = first + (last - first) / 2;
            int c = KeyedVectorCompare<KEY>::of(entries[mid].first, key);
            if (c < 0) {
                first = mid + 1;
            } else if (c > 0) {
                last = mid;
            } else {
                *block = lo;
                *pos = mid;
                return true;
            }
        }
        return false;
    }

    // mStarts holds the position of the first entry of every block but the first.
    size_t startOf(size_t block) const { return block == 0 ? 0 : mStarts[block - 1]; }

    const Entry& entryAt(size_t index) const {
        size_t block = static_cast<size_t>(std::upper_bound(mStarts.begin(), mStarts.end(), index) -
                                           mStarts.begin());
        return mBlocks[block][index - startOf(block)];
    }

    template <typename K, typename V>
    ssize_t put(K&& key, V&& value) {
        if (mBlocks.empty()) mBlocks.emplace_back();
        size_t block = blockFor(key);
        if (block == mBlocks.size()) block = mBlocks.size() - 1;  // beyond every key: append
        std::vector<Entry>& entries = mBlocks[block];
        auto pos = lowerBound(entries, key);
        size_t at = static_cast<size_t>(pos - entries.begin());
        size_t index = startOf(block) + at;
        if (pos != entries.end() && !(key < pos->first)) {
            entries[at].second = std::forward<V>(value);
            return static_cast<ssize_t>(index);
        }
        if (!mFilter.empty()) remember(key);
        entries.emplace(pos, std::forward<K>(key), std::forward<V>(value));
        ++mSize;
        if (KeyedVectorHash<KEY>::kUsable && mSize >= kFilterFrom && mSize > mFilterFor) {
            rebuildFilter();
        }
        for (size_t b = block; b < mStarts.size(); ++b) ++mStarts[b];
        if (entries.size() > kMaxBlock) split(block);
        return static_cast<ssize_t>(index);
    }

    // Moves the upper half of a full block into a new block after it.
    void split(size_t block) {
        std::vector<Entry>& full = mBlocks[block];
        size_t half = full.size() / 2;
        std::vector<Entry> upper;
        upper.reserve(kMaxBlock + 1);
        upper.insert(upper.end(), std::make_move_iterator(full.begin() + static_cast<ptrdiff_t>(half)),
                     std::make_move_iterator(full.end()));
        full.erase(full.begin() + static_cast<ptrdiff_t>(half), full.end());
        size_t start = startOf(block) + half;
        mBlocks.insert(mBlocks.begin() + static_cast<ptrdiff_t>(block) + 1, std::move(upper));
        mStarts.insert(mStarts.begin() + static_cast<ptrdiff_t>(block), start);
    }

    // The filter: bits of at least 16 per key, two set per key; rebuilt when the map has doubled.
    static constexpr size_t kFilterFrom = 32;

    bool mayHold(const KEY& key) const {
        if (mFilter.empty()) return true;
        uint64_t h = KeyedVectorHash<KEY>::of(key);
        size_t mask = mFilter.size() * 64 - 1;
        size_t one = static_cast<size_t>(h) & mask, two = static_cast<size_t>(h >> 32) & mask;
        return (mFilter[one / 64] >> (one % 64) & 1) != 0 && (mFilter[two / 64] >> (two % 64) & 1) != 0;
    }

    void remember(const KEY& key) {
        uint64_t h = KeyedVectorHash<KEY>::of(key);
        size_t mask = mFilter.size() * 64 - 1;
        size_t one = static_cast<size_t>(h) & mask, two = static_cast<size_t>(h >> 32) & mask;
        mFilter[one / 64] |= uint64_t(1) << (one % 64);
        mFilter[two / 64] |= uint64_t(1) << (two % 64);
    }

    void rebuildFilter() {
        mFilterFor = mSize * 2;
        size_t words = 1;
        while (words * 64 < mFilterFor * 16) words *= 2;
        mFilter.assign(words, 0);
        for (const std::vector<Entry>& entries : mBlocks) {
            for (const Entry& e : entries) remember(e.first);
        }
    }

    std::vector<std::vector<Entry>> mBlocks;  // in key order, none empty once an entry is added
    std::vector<size_t> mStarts;
    size_t mSize = 0;
    std::vector<uint64_t> mFilter;  // empty: no filter, every lookup searches
    size_t mFilterFor = 0;          // the size at which the filter is rebuilt larger
};

// A KeyedVector whose valueFor gives a default value for an absent key.
template <typename KEY, typename VALUE>
class DefaultKeyedVector : public KeyedVector<KEY, VALUE> {
public:
    explicit DefaultKeyedVector(const VALUE& defValue = VALUE()) : mDefault(defValue) {}

    // Returns the value of key, or the default value when key is absent.
    const VALUE& valueFor(const KEY& key) const {
        const VALUE* value = this->find(key);
        return value != nullptr ? *value : mDefault;
    }

private:
    VALUE mDefault;
};

}  // namespace android
