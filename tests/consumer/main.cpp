// A client of the library: builds a device tree with all three layers, takes the shared store
// and checks that the load logged and published exactly what it should. Exits 1 on a mismatch.

#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostPlatform.h>
#include <log/log.h>

namespace {

std::mutex gLogLock;
std::vector<std::string> gLog;

void write(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << content;
}

// "Parse fenk_config.ini took 3 ms" becomes "... took <n> ms": the duration varies.
std::string withoutDuration(const std::string& line) {
    const std::string prefix = "I/_F_FeatureConfigStore: Parse fenk_config.ini took ";
    const std::string suffix = " ms";
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + suffix.size() + 1 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return line;
    }
    std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    for (char c : digits) {
        if (!isdigit(static_cast<unsigned char>(c))) return line;
    }
    return prefix + "<n>" + suffix;
}

// Prints both sequences when they differ; returns whether they match.
bool same(const char* what, const std::vector<std::string>& actual,
          const std::vector<std::string>& expected) {
    if (actual == expected) return true;
    fprintf(stderr, "%s differ.\nexpected:\n", what);
    for (const std::string& line : expected) fprintf(stderr, "  %s\n", line.c_str());
    fprintf(stderr, "actual:\n");
    for (const std::string& line : actual) fprintf(stderr, "  %s\n", line.c_str());
    return false;
}

const std::vector<std::string> kExpectedLog = {
        "D/_F_FeatureConfigStore: FeatureConfigStore begin",
        "D/_F_FeatureConfigStore: FeatureConfigStore SKU path is /vendor/etc/fenk_config_.ini",
        "E/_F_FeatureConfigStore: parse /vendor/etc/fenk_config_.ini failed becuase the config file not exist",
        "D/_F_FeatureConfigStore: FeatureConfigStore construct configPath=/vendor/etc/fenk_config.ini, "
        "overlayConfigPath=/oem/etc/fenk_config.ini,",
        "D/_F_FeatureConfigStore: FeatureConfigStore begin parse.",
        "D/_F_FeatureConfigStore: FeatureConfigStore::parseConfig",
        "D/_F_FeatureConfigStore: parse fenk feature section=camera,keyNum=1,sectionNum=2,i=0",
        "D/_F_FeatureConfigStore: fenk feature section key=camera:max,value=4",
        "D/_F_FeatureConfigStore: add default attribute key=camera:fenk-support,value=1",
        "D/_F_FeatureConfigStore: parse fenk feature section=boot_anim,keyNum=2,sectionNum=2,i=1",
        "D/_F_FeatureConfigStore: fenk feature section key=boot_anim:is_support_zygote,value=1",
        "D/_F_FeatureConfigStore: fenk feature section key=boot_anim:fenk-support,value=1",
        "D/_F_FeatureConfigStore: feature boot_anim is zygote support!!!",
        "D/_F_FeatureConfigStore: set prop ro.vendor.boot_anim=1 successed",
        "D/_F_FeatureConfigStore: set prop ro.vendor.boot_anim:is_support_zygote=1 successed",
        "D/_F_FeatureConfigStore: set prop ro.vendor.boot_anim:fenk-support=1 successed",
        "D/_F_FeatureConfigStore: FeatureConfigStore::parseConfig",
        "D/_F_FeatureConfigStore: parse fenk feature section=camera,keyNum=1,sectionNum=1,i=0",
        "D/_F_FeatureConfigStore: fenk feature section key=camera:fenk-support,value=0",
        "D/FeatureConfigStore: FenkConfigStore getXgmConfigFileName 444, "
        "pathRegion=/xgm/eu/feature_config/fenk_config.ini, pathFenk=",
        "D/_F_FeatureConfigStore: FeatureConfigStore::parseConfig",
        "D/_F_FeatureConfigStore: parse fenk feature section=camera,keyNum=2,sectionNum=1,i=0",
        "D/_F_FeatureConfigStore: fenk feature section key=camera:fenk-support,value=1",
        "D/_F_FeatureConfigStore: fenk feature section key=camera:max,value=2",
        "I/_F_FeatureConfigStore: Parse fenk_config.ini took <n> ms",
        "I/_F_FeatureConfigStore: FeatureConfigStore is ready now.",
};

const std::vector<std::string> kExpectedWrites = {
        "ro.vendor.boot_anim=1 -> 0",
        "ro.vendor.boot_anim:is_support_zygote=1 -> 0",
        "ro.vendor.boot_anim:fenk-support=1 -> 0",
        "vendor.fenkconfigstore.ready=true -> 0",
};

}  // namespace

int main() {
    std::string root = (std::filesystem::temp_directory_path() / "fenkconsumer.XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    write(root + "/vendor/etc/fenk_config.ini",
          "[camera]\nmax = 4\n[Boot_Anim]\nis_support_zygote = 1\nfenk-support = 1\n");
    write(root + "/oem/etc/fenk_config.ini", "[camera]\nfenk-support = 0\n");
    write(root + "/xgm/eu/feature_config/fenk_config.ini", "[camera]\nfenk-support = 1\nmax = 2\n");
    write(root + "/boot.prop",
          "ro.fenk.xgm.activate=true\nro.product.country.region=eu\nro.xgm.config.regiondir=/xgm/\n");

    android::host::setDeviceRoot(root);
    std::string error;
    if (!android::host::loadProperties(root + "/boot.prop", &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    android::host::setLogSink([](int priority, const char* tag, const char* message) {
        const char letter = priority == ANDROID_LOG_DEBUG  ? 'D'
                            : priority == ANDROID_LOG_INFO ? 'I'
                            : priority == ANDROID_LOG_ERROR ? 'E'
                                                            : '?';
        std::lock_guard<std::mutex> guard(gLogLock);
        gLog.push_back(withoutDuration(std::string(1, letter) + "/" + tag + ": " + message));
    });

    std::shared_ptr<android::FeatureConfigStore> store = android::FeatureConfigStore::getInstance();
    android::host::setLogSink({});

    std::vector<std::string> writes;
    for (const auto& w : android::host::propertyWrites()) {
        writes.push_back(w.name + "=" + w.value + " -> " + std::to_string(w.result));
    }
    bool ok = same("log lines", gLog, kExpectedLog);
    ok = same("property writes", writes, kExpectedWrites) && ok;
    // The xgm layer decides over the overlay that disables camera.
    if (!store->hasFenkFeature("Camera") || store->getFenkFeatureAttribute("camera", "max", "") != "2") {
        fprintf(stderr, "queries do not see the xgm layer\n");
        ok = false;
    }
    // The header's platform types work in the client itself, which then needs the platform's
    // libraries from their own folder.
    android::FeatureConfigStore::LayerView base = store->layer(android::FeatureConfigStore::Layer::kBase);
    if (base.path != android::String8("/vendor/etc/fenk_config.ini") ||
        base.map.indexOfKey(android::String8("boot_anim")) < 0) {
        fprintf(stderr, "the base layer's view does not hold the base file\n");
        ok = false;
    }

    android::host::setDeviceRoot("");
    std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}
