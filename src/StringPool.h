#pragma once

// Equal texts of one load share one String8 buffer: attribute keys repeat across layers and
// values ("1", "true", small numbers) everywhere, and every process holds its store for life.

#include <stdint.h>
#include <string.h>

#include <deque>
#include <vector>

#include <utils/String8.h>

#include "FoldedKey.h"

namespace android {

class StringPool {
public:
    // Returns text as a String8 that shares its buffer with every equal one given before.
    String8 get(const char* text) {
        size_t length = strlen(text);
        uint32_t hash = keyHash(text, length);
        if (mStrings.size() * 2 >= mSlots.size()) grow();
        size_t mask = mSlots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = mSlots[i];
            if (slot.string == nullptr) {
                mStrings.push_back(String8(text, length));
                slot = {hash, static_cast<uint32_t>(length), &mStrings.back()};
                return mStrings.back();
            }
            if (slot.hash == hash && slot.length == length &&
                memcmp(slot.string->c_str(), text, length) == 0) {
                return *slot.string;
            }
        }
    }

private:
    // Open addressing over the texts, so that a text costs no allocation of its own beyond its
    // String8.
    struct Slot {
        uint32_t hash = 0;
        uint32_t length = 0;
        const String8* string = nullptr;  // nullptr for an empty slot
    };

    void grow() {
        std::vector<Slot> slots(mSlots.empty() ? 256 : mSlots.size() * 2);
        size_t mask = slots.size() - 1;
        for (const Slot& slot : mSlots) {
            if (slot.string == nullptr) continue;
            size_t i = slot.hash & mask;
            while (slots[i].string != nullptr) i = (i + 1) & mask;
            slots[i] = slot;
        }
        mSlots.swap(slots);
    }

    // A deque never moves what it holds: the slots point into it, and String8 has no move.
    std::deque<String8> mStrings;
    std::vector<Slot> mSlots;
};

}  // namespace android
