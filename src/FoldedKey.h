#pragma once

// Lookup keys made without touching the heap for names of ordinary length: a query folds
// and hashes its key before it takes the lock.

#include <stdint.h>
#include <string.h>

#include <string>

#include <FeatureConfigNames.h>

namespace android {

// Returns a 32-bit hash of length bytes of text, taken eight bytes a step.
inline uint32_t keyHash(const char* text, size_t length) {
    size_t whole = length;
    uint64_t hash = 0x9e3779b97f4a7c15ull ^ length;
    for (; length >= 8; text += 8, length -= 8) {
        uint64_t word;
        memcpy(&word, text, 8);
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 32;
    }
    // The last bytes as the low bytes of a word: from the word that ends the text when there is
    // one before them, else gathered in a register (stored one by one and read back as a word,
    // they would stall).
    uint64_t tail = 0;
    if (length > 0 && whole >= 8) {
        memcpy(&tail, text + length - 8, 8);
        tail >>= 8 * (8 - length);
    } else {
        for (size_t i = 0; i < length; ++i) {
            tail |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
        }
    }
    hash = (hash ^ tail) * 0xc4ceb9fe1a85ec53ull;
    return static_cast<uint32_t>(hash ^ (hash >> 29));
}

// A feature name folded to lower case, ASCII letters only, as String8::toLower folds it on a
// device; or a full attribute key made of a folded feature name, ':' and a folded attribute.
class FoldedKey {
public:
    // Folds text up to its first NUL, as String8 takes it, and hashes it.
    explicit FoldedKey(const char* text) {
        size_t length = strlen(text);
        char* out = reserve(length);
        fold(text, length, out);
        out[length] = '\0';
        mHash = keyHash(mText, mLength);
    }
    // Makes feature + ':' + attribute, folding the attribute; feature is folded already.
    // The key is not hashed: it is only searched for in attribute maps.
    FoldedKey(const FoldedKey& feature, const char* attribute)
        : FoldedKey(feature.c_str(), feature.length(), attribute) {}
    FoldedKey(const char* feature, size_t featureLength, const char* attribute) {
        size_t attributeLength = strlen(attribute);
        char* out = reserve(featureLength + 1 + attributeLength);
        memcpy(out, feature, featureLength);
        out += featureLength;
        *out++ = kAttributeSeparator;
        fold(attribute, attributeLength, out);
        out[attributeLength] = '\0';
    }
    FoldedKey(const FoldedKey&) = delete;
    FoldedKey& operator=(const FoldedKey&) = delete;

    const char* c_str() const { return mText; }
    size_t length() const { return mLength; }
    uint32_t hash() const { return mHash; }

private:
    char* reserve(size_t length) {
        mLength = length;
        if (length < sizeof(mInline)) {
            mText = mInline;
        } else {
            mHeap.resize(length);
            mText = &mHeap[0];
        }
        return mText;
    }

    // Adds 0x20 to every byte from 'A' to 'Z', eight bytes a step. A text of eight bytes or more
    // ends with the word that ends it, over bytes folded already: folding twice is folding once.
    static void fold(const char* in, size_t length, char* out) {
        if (length < 8) {
            for (size_t i = 0; i < length; ++i) {
                char c = in[i];
                out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
            }
            return;
        }
        for (size_t i = 0; i + 8 <= length; i += 8) foldWordAt(in, i, out);
        if (length % 8 != 0) foldWordAt(in, length - 8, out);
    }

    static void foldWordAt(const char* in, size_t at, char* out) {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        uint64_t word;
        memcpy(&word, in + at, 8);
        uint64_t low = word & ~kHigh;
        uint64_t atLeastA = low + kOnes * (0x80 - 'A');
        uint64_t aboveZ = low + kOnes * (0x80 - 'Z' - 1);
        word |= (atLeastA & ~aboveZ & ~word & kHigh) >> 2;
        memcpy(out + at, &word, 8);
    }

    char mInline[128];
    std::string mHeap;  // for keys that do not fit inline
    char* mText;
    size_t mLength;
    uint32_t mHash = 0;
};

}  // namespace android
