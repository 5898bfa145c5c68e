#pragma once

// Equal texts of one load share one String8 buffer: attribute keys repeat across layers and
// values ("1", "true", small numbers) everywhere, and every process holds its store for life.

#include <string_view>
#include <unordered_map>

#include <utils/String8.h>

namespace android {

class StringPool {
public:
    // Returns text as a String8 that shares its buffer with every equal one given before.
    String8 get(const char* text) {
        auto found = mStrings.find(std::string_view(text));
        if (found != mStrings.end()) return found->second;
        String8 made(text);
        // The key views the buffer of the String8 it belongs to, which never changes.
        mStrings.emplace(std::string_view(made.c_str(), made.length()), made);
        return made;
    }

private:
    std::unordered_map<std::string_view, String8> mStrings;
};

}  // namespace android
