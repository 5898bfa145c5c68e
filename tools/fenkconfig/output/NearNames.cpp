/*
 * Ranks names by edit distance to a given one and formats lists of names. nearestNames() sets a
 * bound from the name's length, drops candidates beyond it and sorts the rest; nearestFirst()
 * reuses that ranking and appends the names it left out.
 */
#include "output/NearNames.h"

#include <algorithm>
#include <set>

#include "output/Text.h"

namespace fenkconfig {

namespace {

// Past this, a name is no typo of another and the distance would cost too much to work out.
constexpr size_t kLongestCompared = 256;

// A name of 5 bytes allows 2 edits, one of 12 allows 4.
size_t reach(const std::string& name) { return std::max<size_t>(2, name.size() / 3); }

// Levenshtein distance, or more than bound when it exceeds bound.
size_t distance(const std::string& a, const std::string& b, size_t bound) {
    // Each edit changes the length by at most one, so the gap is a lower bound on the distance and
    // can rule a pair out cheaply.
    size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > bound) return bound + 1;
    // One row of the usual table is enough: row[j] holds the distance from the part of a handled
    // so far to the first j bytes of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Kept before it is overwritten, as the next column needs it as its diagonal.
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> nearestNames(const std::string& name,
                                      const std::vector<std::string>& candidates, size_t limit) {
    if (name.size() > kLongestCompared) return {};
    size_t bound = reach(name);
    std::vector<std::pair<size_t, size_t>> near;  // distance, index
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string& candidate = candidates[i];
        if (candidate == name || candidate.size() > kLongestCompared) continue;
        size_t d = distance(name, candidate, bound);
        if (d <= bound) near.emplace_back(d, i);
    }
    // Pairs compare by distance, then by index, which keeps ties in the candidates' order.
    std::stable_sort(near.begin(), near.end());
    std::vector<std::string> out;
    for (size_t i = 0; i < near.size() && i < limit; ++i) out.push_back(candidates[near[i].second]);
    return out;
}

std::vector<std::string> nearestFirst(const std::string& name, const std::vector<std::string>& names) {
    std::vector<std::string> out = nearestNames(name, names, names.size());
    // What nearestNames() skips, name itself and overlong names included, is not in this set and
    // so follows in its old order.
    std::set<std::string> near(out.begin(), out.end());
    for (const std::string& other : names) {
        if (near.count(other) == 0) out.push_back(other);
    }
    return out;
}

std::string namesList(const std::vector<std::string>& names, size_t limit) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < limit; ++i) {
        if (i > 0) text += ", ";
        text += escaped(names[i]);
    }
    if (names.size() > limit) text += " and " + std::to_string(names.size() - limit) + " more";
    return text;
}

}  // namespace fenkconfig
