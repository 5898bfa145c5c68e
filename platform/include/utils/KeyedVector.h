#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <utils/Errors.h>

namespace android {

// A map kept as a vector sorted by key: lookups are binary searches and
// entries are walked in ascending key order by index.
template <typename KEY, typename VALUE>
class KeyedVector {
public:
    KeyedVector() = default;

    size_t size() const { return mEntries.size(); }
    bool isEmpty() const { return mEntries.empty(); }
    void clear() { mEntries.clear(); }
    // Reserves room for size entries; returns the new capacity.
    ssize_t setCapacity(size_t size) {
        mEntries.reserve(size);
        return static_cast<ssize_t>(mEntries.capacity());
    }

    // Returns the position of key, or NAME_NOT_FOUND (negative) when it is absent.
    ssize_t indexOfKey(const KEY& key) const {
        auto it = lowerBound(key);
        if (it == mEntries.end() || key < it->first) return NAME_NOT_FOUND;
        return it - mEntries.begin();
    }

    const KEY& keyAt(size_t index) const { return mEntries[index].first; }
    const VALUE& valueAt(size_t index) const { return mEntries[index].second; }
    VALUE& editValueAt(size_t index) { return mEntries[index].second; }

    // Inserts key, or replaces its value when present; returns its position.
    ssize_t add(const KEY& key, const VALUE& value) { return put(key, value); }
    ssize_t add(KEY&& key, VALUE&& value) { return put(std::move(key), std::move(value)); }

    // Removes key; returns its former position, or NAME_NOT_FOUND when it was absent.
    ssize_t removeItem(const KEY& key) {
        ssize_t index = indexOfKey(key);
        if (index >= 0) mEntries.erase(mEntries.begin() + index);
        return index;
    }

protected:
    const VALUE* find(const KEY& key) const {
        ssize_t index = indexOfKey(key);
        return index >= 0 ? &mEntries[static_cast<size_t>(index)].second : nullptr;
    }

private:
    using Entry = std::pair<KEY, VALUE>;

    typename std::vector<Entry>::const_iterator lowerBound(const KEY& key) const {
        return std::lower_bound(mEntries.begin(), mEntries.end(), key,
                                [](const Entry& e, const KEY& k) { return e.first < k; });
    }

    template <typename K, typename V>
    ssize_t put(K&& key, V&& value) {
        auto pos = lowerBound(key);
        size_t index = static_cast<size_t>(pos - mEntries.begin());
        if (pos != mEntries.end() && !(key < pos->first)) {
            mEntries[index].second = std::forward<V>(value);
        } else {
            mEntries.emplace(pos, std::forward<K>(key), std::forward<V>(value));
        }
        return static_cast<ssize_t>(index);
    }

    std::vector<Entry> mEntries;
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
