// A field goes as its length and its bytes, the length as a native 32-bit number: parent and
// child are the same program.

#include "device/ChildResult.h"

#include <cstdint>
#include <cstring>

namespace fenkconfig {

namespace {

void putLength(std::string* bytes, size_t length) {
    uint32_t n = static_cast<uint32_t>(length);
    bytes->append(reinterpret_cast<const char*>(&n), sizeof(n));
}

}  // namespace

void ResultWriter::put(const std::string& field) {
    putLength(&mBytes, field.size());
    mBytes += field;
}

void ResultWriter::put(bool value) { put(std::string(value ? "1" : "0")); }

void ResultWriter::putCount(size_t count) { putLength(&mBytes, count); }

bool ResultReader::getCount(size_t* count) {
    uint32_t n;
    if (mBytes.size() - mAt < sizeof(n)) return false;
    memcpy(&n, mBytes.data() + mAt, sizeof(n));
    mAt += sizeof(n);
    *count = n;
    return true;
}

bool ResultReader::get(std::string* field) {
    size_t length;
    if (!getCount(&length) || mBytes.size() - mAt < length) return false;
    field->assign(mBytes, mAt, length);
    mAt += length;
    return true;
}

bool ResultReader::get(bool* value) {
    std::string field;
    if (!get(&field) || (field != "1" && field != "0")) return false;
    *value = field == "1";
    return true;
}

}  // namespace fenkconfig
