#pragma once

// Lookup keys made without touching the heap for names of ordinary length: a query folds
// and hashes its key before it takes the lock.

#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <string>

namespace android {

// Returns the 32-bit FNV-1a hash of length bytes of text.
inline uint32_t keyHash(const char* text, size_t length) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 16777619u;
    }
    return hash;
}

// A name folded to lower case as String8::toLower folds it, or a full attribute key made of
// a folded feature name, ':' and an attribute name folded the same way.
class FoldedKey {
public:
    // Folds text up to its first NUL, as String8 takes it.
    explicit FoldedKey(const char* text) { assign(text, strlen(text), nullptr, 0); }
    // Makes feature + ':' + attribute, folding only the attribute (feature is folded already).
    FoldedKey(const FoldedKey& feature, const char* attribute) {
        assign(feature.c_str(), feature.length(), attribute, strlen(attribute));
    }
    FoldedKey(const FoldedKey&) = delete;
    FoldedKey& operator=(const FoldedKey&) = delete;

    const char* c_str() const { return mText; }
    size_t length() const { return mLength; }
    uint32_t hash() const { return mHash; }

private:
    void assign(const char* head, size_t headLength, const char* tail, size_t tailLength) {
        mLength = tail != nullptr ? headLength + 1 + tailLength : headLength;
        if (mLength >= sizeof(mInline)) {
            mHeap.resize(mLength);
            mText = &mHeap[0];
        } else {
            mText = mInline;
        }
        char* out = mText;
        if (tail == nullptr) {
            for (size_t i = 0; i < headLength; ++i) *out++ = fold(head[i]);
        } else {
            memcpy(out, head, headLength);
            out += headLength;
            *out++ = ':';
            for (size_t i = 0; i < tailLength; ++i) *out++ = fold(tail[i]);
        }
        *out = '\0';
        mHash = keyHash(mText, mLength);
    }
    static char fold(char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); }

    char mInline[128];
    std::string mHeap;  // for keys that do not fit inline
    char* mText;
    size_t mLength;
    uint32_t mHash;
};

}  // namespace android
