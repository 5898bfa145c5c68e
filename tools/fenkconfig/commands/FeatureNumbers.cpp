#include "commands/FeatureNumbers.h"

#include <algorithm>

namespace fenkconfig {

std::vector<uint32_t> FeatureNumbers::inNameOrder() const {
    std::vector<uint32_t> order(mNames.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // std::string orders by unsigned bytes, as strcmp does.
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return *mNames[a] < *mNames[b]; });
    return order;
}

}  // namespace fenkconfig
