#include "commands/OtherSide.h"

#include <algorithm>

namespace fenkconfig {

namespace {

// Returns the NAME of a NAME=FILE image option.
std::string partitionOf(const std::string& image) { return image.substr(0, image.find('=')); }

}  // namespace

DeviceSettings sideB(const Options& a) {
    DeviceSettings b = deviceOf(a);
    b.sideB = SideBOwn{a.to.root.has_value(), a.to.images, !a.to.propFiles.empty(), a.to.props, a.props.size()};
    if (a.to.root) b.root = *a.to.root;
    for (const std::string& image : a.to.images) {
        auto same = std::find_if(b.images.begin(), b.images.end(), [&](const std::string& i) {
            return partitionOf(i) == partitionOf(image);
        });
        if (same != b.images.end()) {
            *same = image;
        } else {
            b.images.push_back(image);
        }
    }
    if (!a.to.propFiles.empty()) b.propFiles = a.to.propFiles;
    b.props.insert(b.props.end(), a.to.props.begin(), a.to.props.end());
    return b;
}

}  // namespace fenkconfig
