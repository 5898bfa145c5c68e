#pragma once

// The fields of a child's result as they go over the pipe. Each kind of result is one struct
// with an encode and a decode that write and read its fields in the same order.

#include <cstddef>
#include <string>

namespace fenkconfig {

class ResultWriter {
public:
    void put(const std::string& field);
    void put(bool value);
    void putCount(size_t count);

    // Returns every field put so far.
    const std::string& bytes() const { return mBytes; }

private:
    std::string mBytes;
};

class ResultReader {
public:
    explicit ResultReader(const std::string& bytes) : mBytes(bytes) {}

    // Each returns false when the bytes end inside the field or the field is not of its kind.
    bool get(std::string* field);
    bool get(bool* value);
    bool getCount(size_t* count);

    // Returns true when every byte has been read.
    bool atEnd() const { return mAt == mBytes.size(); }

private:
    const std::string& mBytes;
    size_t mAt = 0;
};

}  // namespace fenkconfig
