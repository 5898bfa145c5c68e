#pragma once

// One input run through the store: written as the base, then the overlay,
// then the xgm file of a throw-away device, each time loaded into a new store
// and asked the three queries on names taken from the input and from what
// the store loaded. Shared by the fuzz target and its regression test.

#include <cstdlib>
#include <string>
#include <vector>

#include <FeatureConfigNames.h>
#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/LogCapture.h>
#include <iniparser.h>

namespace fenkfuzz {

constexpr const char* kBasePath = "/vendor/etc/fenk_config.ini";
constexpr const char* kOverlayPath = "/oem/etc/fenk_config.ini";
constexpr const char* kXgmPath = "/xgm/eu/feature_config/fenk_config.ini";
// The layers the input is not in, so that the queries and the listing have something to merge.
constexpr const char* kOtherLayer = "[camera]\nmax = 4\n[audio]\nfenk-support = 0\nlevel = 2\n";

inline int ignoreReaderError(const char*, ...) { return 0; }

// The throw-away device, with every log line captured, so that each line is formatted as it
// is when a device logs debug lines.
class Device {
public:
    // The reader's syntax complaints would only slow the run down.
    Device() { iniparser_set_error_callback(&ignoreReaderError); }
    ~Device() { iniparser_set_error_callback(nullptr); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    android::host::HostDevice host;
    android::host::LogCapture log;
};

// Lines, bracketed names and the text before '=' of the input, at most limit of them.
inline std::vector<std::string> namesIn(const std::string& content, size_t limit) {
    std::vector<std::string> names;
    size_t begin = 0;
    while (begin <= content.size() && names.size() < limit) {
        size_t end = content.find('\n', begin);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(begin, end - begin);
        names.push_back(line);
        size_t open = line.find('['), close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && open < close) {
            names.push_back(line.substr(open + 1, close - open - 1));
        }
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            size_t last = line.find_last_not_of(" \t", eq == 0 ? 0 : eq - 1);
            names.push_back(line.substr(0, last == std::string::npos ? 0 : last + 1));
        }
        begin = end + 1;
    }
    if (names.size() > limit) names.resize(limit);
    return names;
}

inline std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

inline void query(android::FeatureConfigStore& store, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        bool supported = store.hasFenkFeature(name);
        // Names match in any ASCII letter case.
        if (store.hasFenkFeature(upper(name)) != supported) abort();
        const std::string& attribute = names[(i + 1) % names.size()];
        std::string value = store.getFenkFeatureAttribute(name, attribute, "fuzz-default");
        if (!supported && value != "fuzz-default") abort();
    }
    store.getAllFenkFeature();
    store.getAllFenkFeature();  // the second one skips what the first recorded disabled
}

// Names the store holds: its features and their attribute names, a few of each layer.
inline std::vector<std::string> namesHeld(const android::FeatureConfigStore& store) {
    using Layer = android::FeatureConfigStore::Layer;
    std::vector<std::string> names;
    for (Layer which : {Layer::kXgm, Layer::kOverlay, Layer::kBase}) {
        const android::LayerMap& map = store.layer(which).map;
        for (size_t i = 0; i < map.size() && i < 4; ++i) {
            names.push_back(map.keyAt(i).c_str());
            const android::AttributeMap& attrs = map.valueAt(i);
            for (size_t k = 0; k < attrs.size() && k < 3; ++k) {
                names.push_back(android::attributeOfKey(attrs.keyAt(k).c_str(), map.keyAt(i).c_str()));
            }
        }
    }
    return names;
}

// Runs the input as each of the three layers in turn.
inline void runOneInput(Device& device, const std::string& content) {
    const char* paths[] = {kBasePath, kOverlayPath, kXgmPath};
    std::vector<std::string> fromInput = namesIn(content, 12);
    for (const char* target : paths) {
        for (const char* path : paths) {
            device.host.write(path, path == target ? content : kOtherLayer);
        }
        device.host.boot({{"ro.fenk.xgm.activate", "true"},
                          {"ro.product.country.region", "eu"},
                          {"ro.xgm.config.regiondir", "/xgm/"}});
        device.log.clear();
        android::FeatureConfigStore store;
        if (!store.layer(android::FeatureConfigStore::Layer::kXgm).exists) abort();
        std::vector<std::string> names = fromInput;
        for (std::string& held : namesHeld(store)) names.push_back(std::move(held));
        if (names.empty()) names.push_back("camera");
        query(store, names);
    }
}

}  // namespace fenkfuzz
