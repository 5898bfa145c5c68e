/*
 * Formats counts for people, with grouped digits and a matching noun.
 */
#include "output/Counts.h"

namespace fenkconfig {

std::string countText(size_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // For 1705, three digits remain at i = 1, giving "1,705".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string counted(size_t n, const char* one, const char* many) {
    return countText(n) + " " + (n == 1 ? one : many);
}

}  // namespace fenkconfig
