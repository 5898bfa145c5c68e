#pragma once

// The fields of a message between the processes of a run, as CBOR, written and read in one pass.
// Each kind of message lists its fields once, in a member
//     template <typename Fields> bool fields(Fields& f) { return f(a) && f(b) && ...; }
// that FieldWriter walks to write them and FieldReader walks to read them back, so the two
// cannot disagree on their order. A kind whose values have bounds also has `bool valid() const`,
// which decodeFields asks once the fields are read.
//
// A message goes as an array of its fields; texts as byte strings (a store's values are any
// bytes), numbers as integers, a vector, a pair or a fixed array as an array, a map as an array
// of its pairs.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace fenkconfig {

// Counts a message's fields.
struct FieldCounter {
    uint64_t count = 0;
    template <typename T>
    bool operator()(const T&) {
        ++count;
        return true;
    }
};

class FieldWriter {
public:
    // Each writes one field and returns true, so that a field list reads as one expression.
    bool operator()(const std::string& text);
    bool operator()(bool value);
    template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number>>>
    bool operator()(const Number& number) {
        if constexpr (std::is_signed_v<Number>) {
            if (number < 0) return head(kNegative, static_cast<uint64_t>(-(number + 1)));
        }
        return head(kUnsigned, static_cast<uint64_t>(number));
    }
    template <typename T>
    bool operator()(const std::vector<T>& items) {
        head(kArray, items.size());
        for (const T& item : items) (*this)(item);
        return true;
    }
    template <typename T, size_t N>
    bool operator()(const T (&items)[N]) {
        head(kArray, N);
        for (const T& item : items) (*this)(item);
        return true;
    }
    template <typename A, typename B>
    bool operator()(const std::pair<A, B>& pair) {
        head(kArray, 2);
        return (*this)(pair.first) && (*this)(pair.second);
    }
    template <typename K, typename V>
    bool operator()(const std::map<K, V>& map) {
        head(kArray, map.size());
        for (const auto& [key, value] : map) (*this)(std::pair<const K&, const V&>(key, value));
        return true;
    }
    // A message, or a message within one. fields() only reads what it is given here.
    template <typename Message>
    auto operator()(const Message& message) -> decltype(std::declval<Message&>().fields(*this)) {
        FieldCounter fields;
        const_cast<Message&>(message).fields(fields);
        head(kArray, fields.count);
        return const_cast<Message&>(message).fields(*this);
    }

    // Returns every field written so far, leaving none.
    std::string take() { return std::move(mBytes); }

    static constexpr uint8_t kUnsigned = 0, kNegative = 1, kBytes = 2, kArray = 4;

private:
    bool head(uint8_t major, uint64_t value);

    std::string mBytes;
};

class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : mBytes(bytes) {}

    // Each reads one field into its argument; false when the bytes end inside it or it is not
    // of the argument's kind or range.
    bool operator()(std::string& text);
    bool operator()(bool& value);
    template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number>>>
    bool operator()(Number& number) {
        uint8_t major;
        uint64_t value;
        if (!head(&major, &value)) return false;
        if (major == FieldWriter::kUnsigned) {
            if (value > static_cast<std::make_unsigned_t<Number>>(std::numeric_limits<Number>::max())) return false;
            number = static_cast<Number>(value);
            return true;
        }
        if constexpr (std::is_signed_v<Number>) {
            // -1 - value, within the type
            if (major == FieldWriter::kNegative &&
                value <= static_cast<uint64_t>(-(std::numeric_limits<Number>::min() + 1))) {
                number = static_cast<Number>(-static_cast<Number>(value) - 1);
                return true;
            }
        }
        return false;
    }
    // The items are made as their bytes are read, never sized from the count the bytes give.
    template <typename T>
    bool operator()(std::vector<T>& items) {
        uint64_t count;
        if (!arrayHead(&count)) return false;
        items.clear();
        for (uint64_t i = 0; i < count; ++i) {
            if (!(*this)(items.emplace_back())) return false;
        }
        return true;
    }
    template <typename T, size_t N>
    bool operator()(T (&items)[N]) {
        uint64_t count;
        if (!arrayHead(&count) || count != N) return false;
        for (T& item : items) {
            if (!(*this)(item)) return false;
        }
        return true;
    }
    template <typename A, typename B>
    bool operator()(std::pair<A, B>& pair) {
        uint64_t count;
        return arrayHead(&count) && count == 2 && (*this)(pair.first) && (*this)(pair.second);
    }
    // A key given twice is not a map's.
    template <typename K, typename V>
    bool operator()(std::map<K, V>& map) {
        uint64_t count;
        if (!arrayHead(&count)) return false;
        map.clear();
        for (uint64_t i = 0; i < count; ++i) {
            std::pair<K, V> item;
            if (!(*this)(item) || !map.insert(std::move(item)).second) return false;
        }
        return true;
    }
    template <typename Message>
    auto operator()(Message& message) -> decltype(message.fields(*this)) {
        FieldCounter fields;
        message.fields(fields);
        uint64_t count;
        return arrayHead(&count) && count == fields.count && message.fields(*this);
    }

    // Returns true when every byte has been read.
    bool atEnd() const { return mAt == mBytes.size(); }

private:
    bool head(uint8_t* major, uint64_t* value);
    bool arrayHead(uint64_t* count);

    std::string_view mBytes;
    size_t mAt = 0;
};

// Returns message's fields as CBOR.
template <typename Message>
std::string encodeFields(const Message& message) {
    FieldWriter out;
    out(message);
    return out.take();
}

template <typename Message, typename = void>
struct HasValid : std::false_type {};
template <typename Message>
struct HasValid<Message, std::void_t<decltype(std::declval<const Message&>().valid())>> : std::true_type {};

// Fills *out from bytes; false when they are not exactly the fields of such a message, or the
// message is not valid().
template <typename Message>
bool decodeFields(std::string_view bytes, Message* out) {
    FieldReader in(bytes);
    if (!in(*out) || !in.atEnd()) return false;
    if constexpr (HasValid<Message>::value) return out->valid();
    return true;
}

}  // namespace fenkconfig
