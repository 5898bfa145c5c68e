// A client of the library: builds a device tree with all three layers, takes the shared store
// and checks that the load logged and published exactly what it should. Exits 1 on a mismatch.

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/LogCapture.h>

namespace {

// "Parse fenk_config.ini took 3 ms" becomes "... took <n> ms": the duration varies.
std::string withoutDuration(const std::string& line) {
    const std::string prefix = "I/_F_FeatureConfigStore: Parse fenk_config.ini took ";
    const std::string suffix = " ms";
    // The length test demands at least one character between prefix and suffix. Without it, a line
    // ending in "took ms" would pass both comparisons by sharing one space, and the length
    // computed for substr below would wrap around from -1 to a huge value.
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + suffix.size() + 1 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return line;
    }
    std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    // Anything but digits, such as "-1" or "3.5", leaves the line as it was, so it then fails the
    // comparison with the "<n>" line instead of being masked. The cast matters because isdigit is
    // undefined for negative char values.
    for (char c : digits) {
        if (!isdigit(static_cast<unsigned char>(c))) return line;
    }
    return prefix + "<n>" + suffix;
}

// Prints both sequences when they differ; returns whether they match.
bool same(const char* what, const std::vector<std::string>& actual,
          const std::vector<std::string>& expected) {
    // Vector equality covers length and order too, so a missing, extra or swapped line counts as a
    // mismatch, just as a changed one does.
    if (actual == expected) return true;
    fprintf(stderr, "%s differ.\nexpected:\n", what);
    for (const std::string& line : expected) fprintf(stderr, "  %s\n", line.c_str());
    fprintf(stderr, "actual:\n");
    for (const std::string& line : actual) fprintf(stderr, "  %s\n", line.c_str());
    return false;
}

// The text must match byte for byte, odd spellings included. The sequence follows the load: the
// SKU file is tried first and is absent, so the plain base file is parsed, then the overlay, then
// the xgm file. In the base file [camera] has one key, max, hence keyNum=1, and the missing
// fenk-support is added as 1. The zygote lines appear for boot_anim alone, the one section that
// sets is_support_zygote.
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

// The number after the arrow is the result of the write, 0 for success. One zygote section with
// two keys gives three writes: the feature itself, then each attribute in file order. Camera
// publishes nothing, and the ready property comes last, after everything else is set.
const std::vector<std::string> kExpectedWrites = {
        "ro.vendor.boot_anim=1 -> 0",
        "ro.vendor.boot_anim:is_support_zygote=1 -> 0",
        "ro.vendor.boot_anim:fenk-support=1 -> 0",
        "vendor.fenkconfigstore.ready=true -> 0",
};

}  // namespace

int main() {
    android::host::HostDevice device;
    // Camera differs in each layer so that the answer shows which one decided: max is 4 here,
    // absent in the overlay and 2 in the xgm file. The mixed case of [Boot_Anim] checks that
    // section names are folded to lower case, as the expected lines spell it boot_anim.
    device.write("/vendor/etc/fenk_config.ini",
                 "[camera]\nmax = 4\n[Boot_Anim]\nis_support_zygote = 1\nfenk-support = 1\n");
    device.write("/oem/etc/fenk_config.ini", "[camera]\nfenk-support = 0\n");
    device.write("/xgm/eu/feature_config/fenk_config.ini", "[camera]\nfenk-support = 1\nmax = 2\n");
    // Region directory and region are joined into the path written above: "/xgm/" plus "eu" plus
    // "/feature_config/fenk_config.ini". The files and properties must all be in place before the
    // first getInstance call, which does the load.
    device.boot({{"ro.fenk.xgm.activate", "true"},
                 {"ro.product.country.region", "eu"},
                 {"ro.xgm.config.regiondir", "/xgm/"}});

    std::vector<std::string> log;
    std::shared_ptr<android::FeatureConfigStore> store;
    {
        // The capture has to exist before getInstance, because the load logs during that call. The
        // lines are copied into log, which outlives this block, and the queries further down run
        // after the capture has ended, so they add nothing to the compared sequence.
        android::host::LogCapture capture;
        store = android::FeatureConfigStore::getInstance();
        for (const std::string& line : capture.lines()) log.push_back(withoutDuration(line));
    }

    bool ok = same("log lines", log, kExpectedLog);
    // same() stands to the left of && so that it runs, and prints its differences, even when the
    // log has already failed. With ok first, the short circuit would skip it.
    ok = same("property writes", device.propertyWriteLines(), kExpectedWrites) && ok;
    // The xgm layer decides over the overlay that disables camera.
    if (!store->hasFenkFeature("Camera") || store->getFenkFeatureAttribute("camera", "max", "") != "2") {
        fprintf(stderr, "queries do not see the xgm layer\n");
        ok = false;
    }
    // The header's platform types work in the client itself, which then needs the platform's
    // libraries from their own folder.
    android::FeatureConfigStore::LayerView base = store->layer(android::FeatureConfigStore::Layer::kBase);
    // The path shows that the load settled on the plain file after the SKU one was not found.
    // indexOfKey returns a negative number for a missing key, and the key is the folded form of
    // [Boot_Anim].
    if (base.path != android::String8("/vendor/etc/fenk_config.ini") ||
        base.map.indexOfKey(android::String8("boot_anim")) < 0) {
        fprintf(stderr, "the base layer's view does not hold the base file\n");
        ok = false;
    }
    // Failures only clear ok and never return early, so one run reports every mismatch.
    return ok ? 0 : 1;
}
