#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include <utils/Errors.h>

namespace android {

// An 8-bit string. Values order and compare like strcmp: up to the first NUL.
class String8 {
public:
    String8() = default;
    // A null pointer gives the empty string.
    explicit String8(const char* o) : mData(o != nullptr ? o : "") {}
    // Copies numChars bytes of o; a null pointer gives the empty string.
    String8(const char* o, size_t numChars) : mData(o != nullptr ? std::string(o, numChars) : std::string()) {}

    const char* c_str() const { return mData.c_str(); }
    const char* string() const { return mData.c_str(); }
    size_t size() const { return mData.size(); }
    size_t length() const { return mData.size(); }
    size_t bytes() const { return mData.size(); }
    bool isEmpty() const { return mData.empty(); }

    // Each returns NO_ERROR; a null pointer appends nothing.
    status_t append(const String8& other) { mData.append(other.mData); return NO_ERROR; }
    status_t append(const char* other) { if (other != nullptr) mData.append(other); return NO_ERROR; }
    status_t append(const char* other, size_t numChars) {
        if (other != nullptr) mData.append(other, numChars);
        return NO_ERROR;
    }

    String8& operator+=(const String8& other) { append(other); return *this; }
    String8& operator+=(const char* other) { append(other); return *this; }
    String8 operator+(const String8& other) const { String8 s(*this); s.append(other); return s; }
    String8 operator+(const char* other) const { String8 s(*this); s.append(other); return s; }

    // Returns <0, 0 or >0 as strcmp does.
    int compare(const String8& other) const { return strcmp(c_str(), other.c_str()); }

    bool operator<(const String8& o) const { return compare(o) < 0; }
    bool operator<=(const String8& o) const { return compare(o) <= 0; }
    bool operator==(const String8& o) const { return compare(o) == 0; }
    bool operator!=(const String8& o) const { return compare(o) != 0; }
    bool operator>=(const String8& o) const { return compare(o) >= 0; }
    bool operator>(const String8& o) const { return compare(o) > 0; }
    bool operator==(const char* o) const { return strcmp(c_str(), o != nullptr ? o : "") == 0; }
    bool operator!=(const char* o) const { return !(*this == o); }

    // Folds ASCII letters to lower case in place; other bytes are kept.
    void toLower() {
        for (char& c : mData) {
            unsigned char u = static_cast<unsigned char>(c);
            c = static_cast<char>(u | (static_cast<unsigned char>(u - 'A') < 26u ? 0x20 : 0));
        }
    }

private:
    std::string mData;
};

}  // namespace android
