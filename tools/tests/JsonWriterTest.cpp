// JSON written as it is produced gives the bytes that the whole value gives: every nesting,
// empty containers at every depth, values given whole or made ahead at their depth, and file
// data that is not UTF-8 or could end the page's <script> element.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/Json.h"

namespace fenkconfig {
namespace {

enum class Leaves { kOneByOne, kWhole, kMadeAhead };

// Writes value through writer, containers opened and closed one by one down to depth whole,
// below which each value goes as leaves says.
void write(JsonWriter& writer, const Json& value, int whole, Leaves leaves) {
    if (!value.is_structured() || whole == 0) {
        if (leaves == Leaves::kMadeAhead) {
            writer.raw(writer.text(value));
        } else {
            writer.value(value);
        }
        return;
    }
    value.is_object() ? writer.beginObject() : writer.beginArray();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (value.is_object()) writer.key(it.key());
        write(writer, *it, leaves == Leaves::kOneByOne ? -1 : whole - 1, leaves);
    }
    writer.end();
}

std::string written(const Json& value, JsonWriter::Form form, int whole, Leaves leaves) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    JsonWriter writer(out, form);
    write(writer, value, whole, leaves);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

// Returns the values written in each case.
std::vector<Json> values() {
    std::vector<Json> out = {Json::object(), Json::array(), Json(nullptr), Json("plain"), Json(42)};
    for (const char* text : {
                 R"({"a": 1, "b": [], "c": {}, "d": [true, false, null, -3, 1.5]})",
                 R"({"variants": [{"name": "x=1", "properties": {"x": "1"}}, {"name": "x=", "properties": {}}],
                     "features": [{"feature": "f", "cells": [{"supported": true, "decidedBy": "base"},
                                                             {"supported": null, "decidedBy": null}]}]})",
                 R"([[[[]]], [{"deep": [[{"deeper": [1, 2, {}]}]]}], [], {}])",
         }) {
        out.push_back(Json::parse(text));
    }
    out.push_back({{"text", "quote \" backslash \\ tab \t newline \n nul " + std::string(1, '\0') + " bell \x07 del \x7f"},
                   {"not UTF-8", std::string("a\xff" "b\xc3(c\xe2\x82")},
                   {"\xe2\x80\xa8 key", "\xc3\xa9 \xe4\xb8\xad"}});
    return out;
}

TEST(JsonWriter, IndentedIsJsonTextOfTheWhole) {
    for (const Json& value : values()) {
        std::string whole = jsonText(value);
        for (Leaves leaves : {Leaves::kOneByOne, Leaves::kWhole, Leaves::kMadeAhead}) {
            for (int depth : {1, 2, 3}) {
                EXPECT_EQ(written(value, JsonWriter::Form::kIndented, depth, leaves), whole)
                        << whole << " given whole below depth " << depth;
            }
        }
    }
}

TEST(JsonWriter, ScriptSafeIsCompactWithMarkupEscaped) {
    for (const Json& value : values()) {
        std::string compact = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (compact.find_first_of("<>&") != std::string::npos || compact.find("\xe2\x80\xa8") != std::string::npos) {
            continue;
        }
        for (Leaves leaves : {Leaves::kOneByOne, Leaves::kWhole, Leaves::kMadeAhead}) {
            EXPECT_EQ(written(value, JsonWriter::Form::kScriptSafe, 2, leaves), compact) << compact;
        }
    }
    const struct {
        Json value;
        std::string expected;
    } cases[] = {
            {{{"</script>", "<b>&amp;</b>"}}, R"({"\u003c/script\u003e":"\u003cb\u003e\u0026amp;\u003c/b\u003e"})"},
            {Json::array({"line\xe2\x80\xa8para\xe2\x80\xa9"}), R"(["line\u2028para\u2029"])"},
            // A cut U+2028 is not one; U+202A is a bidirectional control, escaped as jsonText does.
            {Json::array({"\xe2\x80", "\xe2\x80\xaa"}), "[\"\xef\xbf\xbd\",\"\\u202a\"]"},
    };
    for (const auto& c : cases) {
        for (Leaves leaves : {Leaves::kOneByOne, Leaves::kWhole, Leaves::kMadeAhead}) {
            EXPECT_EQ(written(c.value, JsonWriter::Form::kScriptSafe, 1, leaves), c.expected);
        }
    }
}

}  // namespace
}  // namespace fenkconfig
