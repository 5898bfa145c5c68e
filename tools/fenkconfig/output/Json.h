#pragma once

// What every --json form shares, and the report page's data.

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fenkconfig {

using Json = nlohmann::ordered_json;

// Returns value as indented JSON text; bytes that are not UTF-8 become U+FFFD, and DEL, C1 and
// bidirectional controls are written as \uNNNN.
std::string jsonText(const Json& value);

// Returns name as a JSON string, or null for nullptr.
Json nameOrNull(const char* name);

// JSON written to a file as it is produced: the same bytes that jsonText, or the page's
// script-safe form, gives for the whole value, without the whole value held at once.
class JsonWriter {
public:
    enum class Form {
        kIndented,  // as jsonText
        // Compact, with the controls that jsonText escapes and '<', '>', '&', U+2028 and U+2029
        // written as \u escapes, so that file data can neither end the <script> element it
        // stands in nor open markup.
        kScriptSafe,
    };

    JsonWriter(std::FILE* out, Form form) : mOut(out), mForm(form) {}

    // Each opens an object or an array as the next value of the one being written.
    void beginObject();
    void beginArray();
    // Closes the innermost open object or array.
    void end();
    // Names the next value of the object being written.
    void key(const std::string& name);
    // Writes value, whole, as the next value.
    void value(const Json& value);
    // Returns value as value() would write it at the current depth, to be given to raw().
    std::string text(const Json& value) const;
    // Writes what text() returned at this depth as the next value.
    void raw(const std::string& text);

private:
    struct Open {
        bool object;
        bool empty;
    };

    // Separates the next value from the one before it in the array being written.
    void nextValue();
    void put(const std::string& text) { fwrite(text.data(), 1, text.size(), mOut); }
    void newLine(size_t depth);

    std::FILE* mOut;
    Form mForm;
    std::vector<Open> mOpen;
};

}  // namespace fenkconfig
