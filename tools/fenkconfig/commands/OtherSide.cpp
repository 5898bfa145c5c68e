/*
 * Side B starts as a copy of side A's device and the --to- options are laid over it, so whatever
 * they leave out stays as on side A.
 */
#include "commands/OtherSide.h"

#include <algorithm>

namespace fenkconfig {

namespace {

// Returns the NAME of a NAME=FILE image option.
std::string partitionOf(const std::string& image) { return image.substr(0, image.find('=')); }

}  // namespace

bool givesSideB(const Options& options) {
    const OtherSide& to = options.to;
    return to.root || !to.images.empty() || !to.propFiles.empty() || !to.props.empty();
}

DeviceSettings sideB(const Options& a) {
    DeviceSettings b = deviceOf(a);
    // This tests that a root was given, not its text, so an empty one still replaces side A's.
    if (a.to.root) {
        b.root = *a.to.root;
        b.rootOption = kToRootFlag;
    }
    for (const std::string& image : a.to.images) {
        // The search also covers images added by earlier passes: given vendor=a.img and then
        // vendor=b.img, only the second stays.
        auto same = std::find_if(b.images.begin(), b.images.end(), [&](const Given& i) {
            return partitionOf(i.value) == partitionOf(image);
        });
        if (same != b.images.end()) {
            *same = {image, kToImageFlag};
        } else {
            b.images.push_back({image, kToImageFlag});
        }
    }
    // One file here drops side A's whole list; the two are not merged.
    if (!a.to.propFiles.empty()) {
        b.propFiles = a.to.propFiles;
        b.propFilesOption = kToPropsFlag;
    }
    for (const std::string& prop : a.to.props) b.props.push_back({prop, kToPropFlag});
    b.ownPropOption = kToPropFlag;
    return b;
}

}  // namespace fenkconfig
