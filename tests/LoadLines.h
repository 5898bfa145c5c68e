#pragma once

// What the load's tests share: the device's file names, the log lines as the load writes them,
// and the layers as lists that compare exactly.

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/LogCapture.h>

namespace loadtest {

using android::AttributeMap;
using android::FeatureConfigStore;
using android::LayerMap;
using android::String8;
using android::host::HostDevice;
using android::host::LogCapture;
using Layer = FeatureConfigStore::Layer;
using Lines = std::vector<std::string>;
using Props = std::map<std::string, std::string>;

constexpr const char* kBase = "/vendor/etc/fenk_config.ini";
constexpr const char* kOverlay = "/oem/etc/fenk_config.ini";
constexpr const char* kTag = "_F_FeatureConfigStore";
constexpr const char* kClassTag = "FeatureConfigStore";

// The captured lines, with the load's duration as <n> so that lines compare exactly.
inline Lines logged(const LogCapture& log) {
    static const std::regex timing("Parse fenk_config\\.ini took [0-9]+ ms");
    Lines out;
    for (const std::string& line : log.lines()) {
        out.push_back(std::regex_replace(line, timing, "Parse fenk_config.ini took <n> ms"));
    }
    return out;
}

inline std::string D(const std::string& message) { return std::string("D/") + kTag + ": " + message; }
inline std::string I(const std::string& message) { return std::string("I/") + kTag + ": " + message; }
inline std::string E(const std::string& message) { return std::string("E/") + kTag + ": " + message; }

// The two xgm lines logged under the class name.
inline const std::string kNoXgmLine = std::string("I/") + kClassTag + ": FeatureConfigStore no xgm config file";
inline std::string xgmReport(const std::string& pathRegion, const std::string& pathFenk) {
    return std::string("D/") + kClassTag + ": FenkConfigStore getXgmConfigFileName 444, pathRegion=" +
           pathRegion + ", pathFenk=" + pathFenk;
}

inline Lines featuresOf(const LayerMap& map) {
    Lines out;
    for (size_t i = 0; i < map.size(); ++i) out.push_back(map.keyAt(i).c_str());
    return out;
}

// The feature's attributes as "key=value", in key order; "<no feature>" when it is absent.
inline Lines attributesOf(const LayerMap& map, const char* feature) {
    ssize_t index = map.indexOfKey(String8(feature));
    if (index < 0) return {"<no feature>"};
    const AttributeMap& attrs = map.valueAt(static_cast<size_t>(index));
    Lines out;
    for (size_t i = 0; i < attrs.size(); ++i) {
        out.push_back(std::string(attrs.keyAt(i).c_str()) + "=" + attrs.valueAt(i).c_str());
    }
    return out;
}

inline bool contains(const Lines& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

// The lines that mention text.
inline Lines linesWith(const Lines& lines, const std::string& text) {
    Lines out;
    for (const std::string& l : lines) {
        if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
}

constexpr const char* kFallbackXgm = "/fb/feature_config/fenk_config.ini";

// Boots the device with the xgm scheme on and only the fallback directory "/fb" set, and
// writes content as the xgm file found there.
inline void bootWithFallbackXgm(HostDevice& device, const std::string& content) {
    device.boot({{"ro.fenk.xgm.activate", "true"}, {"ro.xgm.config.fenkdir", "/fb"}});
    device.write(kFallbackXgm, content);
}

}  // namespace loadtest
