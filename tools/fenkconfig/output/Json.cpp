#include "output/Json.h"

#include <algorithm>

#include "output/Text.h"

namespace fenkconfig {

namespace {

// Returns text, compact JSON, with the characters that could end a <script> element or open
// markup written as \u escapes. Outside strings JSON has none of them, so each is a string's.
std::string scriptSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string jsonText(const Json& value) {
    // File data need not be UTF-8; the strict default would throw on it. Escaped, the controls
    // stay the same characters to a reader and cannot drive a terminal that shows the text.
    return jsonEscaped(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

Json nameOrNull(const char* name) { return name != nullptr ? Json(name) : Json(nullptr); }

void JsonWriter::beginObject() {
    nextValue();
    put("{");
    mOpen.push_back({true, true});
}

void JsonWriter::beginArray() {
    nextValue();
    put("[");
    mOpen.push_back({false, true});
}

void JsonWriter::end() {
    Open closed = mOpen.back();
    mOpen.pop_back();
    if (!closed.empty) newLine(mOpen.size());
    put(closed.object ? "}" : "]");
}

void JsonWriter::key(const std::string& name) {
    if (!mOpen.back().empty) put(",");
    mOpen.back().empty = false;
    newLine(mOpen.size());
    put(text(Json(name)));
    put(mForm == Form::kIndented ? ": " : ":");
}

void JsonWriter::value(const Json& value) { raw(text(value)); }

std::string JsonWriter::text(const Json& value) const {
    if (mForm == Form::kScriptSafe) {
        return scriptSafe(jsonEscaped(value.dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
    std::string whole = jsonText(value);
    if (mOpen.empty()) return whole;
    // A value inside others goes deeper by theirs; only structure breaks lines in it.
    std::string deeper(2 * mOpen.size(), ' ');
    std::string out;
    out.reserve(whole.size());
    for (char c : whole) {
        out += c;
        if (c == '\n') out += deeper;
    }
    return out;
}

void JsonWriter::raw(const std::string& text) {
    nextValue();
    put(text);
}

void JsonWriter::nextValue() {
    if (mOpen.empty() || mOpen.back().object) return;  // an object's value follows its key
    if (!mOpen.back().empty) put(",");
    mOpen.back().empty = false;
    newLine(mOpen.size());
}

void JsonWriter::newLine(size_t depth) {
    if (mForm != Form::kIndented) return;
    static const std::string kSpaces(64, ' ');
    fputc('\n', mOut);
    for (size_t left = 2 * depth; left > 0;) {
        size_t n = std::min(left, kSpaces.size());
        fwrite(kSpaces.data(), 1, n, mOut);
        left -= n;
    }
}

}  // namespace fenkconfig
