#pragma once

// Feature names numbered once, as the answers of a run come in, so that what the parent keeps
// for each cell is found by number, in constant time, and each name is held once.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace fenkconfig {

class FeatureNumbers {
public:
    // Returns the number of name, numbering it when it is new: 0, 1, 2 in the order they come.
    uint32_t number(const std::string& name) {
        auto [at, added] = mNumbers.try_emplace(name, static_cast<uint32_t>(mNames.size()));
        if (added) mNames.push_back(&at->first);
        return at->second;
    }
    // Returns the number of name, or -1 when it has none.
    int64_t find(const std::string& name) const {
        auto at = mNumbers.find(name);
        return at != mNumbers.end() ? at->second : -1;
    }
    // Returns how many names have a number.
    size_t size() const { return mNames.size(); }
    // Returns the name numbered number.
    const std::string& name(uint32_t number) const { return *mNames[number]; }
    // Returns every number, in strcmp order of the names.
    std::vector<uint32_t> inNameOrder() const;

private:
    std::unordered_map<std::string, uint32_t> mNumbers;
    std::vector<const std::string*> mNames;  // the keys of mNumbers, which never move
};

}  // namespace fenkconfig
