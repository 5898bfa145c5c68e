// Where the load finds its three files: the base by SKU, the xgm file by region and scheme, the
// overlay by OEM. Every store built here is an independent load against its own device tree.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <FeatureConfigLocations.h>
#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/LogCapture.h>

#include "LoadLines.h"

namespace {

using namespace loadtest;

// ---------------------------------------------------------------------------
// Where the base file comes from.

TEST(BaseLocation, SkuChoosesTheFileWhenItExistsAndFits) {
    struct Case {
        const char* name;
        std::string sku;
        bool skuFileWritten;
        bool skuFileUsed;
    };
    // The path is the 24-character prefix, the SKU and ".ini". A SKU of 63 characters gives 24 +
    // 63 + 4 = 91 characters, the longest path accepted here; 64 gives 92, which is refused
    // although the file exists. An empty SKU is no special case: it gives
    // "/vendor/etc/fenk_config_.ini", which is used when present.
    const Case cases[] = {
            {"sku file present", "pro", true, true},
            {"sku file absent", "pro", false, false},
            {"empty sku, candidate absent", "", false, false},
            {"empty sku, candidate present", "", true, true},
            {"63 characters fit the path buffer", std::string(63, 'k'), true, true},
            {"64 characters do not fit: treated as missing", std::string(64, 'k'), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDevice device;
        LogCapture log;
        // The store loads while it is constructed, so the properties and both files must be in
        // place before it, and the log capture must already be running.
        device.boot({{"ro.boot.vendor.fenk.feature_sku", c.sku}});
        const std::string candidate = "/vendor/etc/fenk_config_" + c.sku + ".ini";
        if (c.skuFileWritten) device.write(candidate, "[from_sku]\n");
        // The default is written in every case and its section name differs from the SKU file's,
        // so the features found show which of the two was really read, independently of the path
        // reported.
        device.write(kBase, "[from_default]\n");
        FeatureConfigStore store;

        FeatureConfigStore::LayerView base = store.layer(Layer::kBase);
        EXPECT_EQ(base.path.c_str(), c.skuFileUsed ? candidate : std::string(kBase));
        EXPECT_EQ(featuresOf(base.map), Lines{c.skuFileUsed ? "from_sku" : "from_default"});
        Lines lines = logged(log);
        EXPECT_TRUE(contains(lines, D("FeatureConfigStore SKU path is " + candidate)));
        // Matched word for word, spelling included, so a change to the logged text has to be made
        // here too. The 64-character case expects this line as well, even though its file was
        // written.
        EXPECT_EQ(contains(lines, E("parse " + candidate + " failed becuase the config file not exist")),
                  !c.skuFileUsed);
        // What tools ask is the load's own choice.
        EXPECT_EQ(android::skuConfigPath(c.sku), candidate);
        // Has to run while the device of this case still exists, because the answer depends on the
        // file being there as well as on the length of the path.
        EXPECT_EQ(android::takesSkuConfig(candidate), c.skuFileUsed);
    }
}

// ---------------------------------------------------------------------------
// Where the xgm file comes from.

struct XgmCase {
    const char* name;
    Props props;     // besides "ro.fenk.xgm.activate" = "true"
    Lines files;     // device paths written with a one-section file
    // Path the layer must report.
    std::string loaded;  // empty: no xgm file
    // Text the two globals must hold after the load, not always a full path: the suffix is added
    // only to a candidate that is tried. With the region file found, pathFenk stays "/fb"; once
    // the fallback is tried it becomes "/fb/feature_config/fenk_config.ini".
    std::string pathRegion, pathFenk;
};

std::vector<XgmCase> xgmCases() {
    // The suffix has 31 characters, so the longest candidate accepted has 152 + 31 = 183
    // characters and the first one refused has 184.
    const std::string kSuffix = "/feature_config/fenk_config.ini";
    const std::string dir = "/" + std::string(90, 'd');  // the longest value a property holds
    const std::string fits = dir + std::string(61, 'r');  // 152 characters before the suffix
    const std::string tooLong = dir + std::string(62, 'r');
    // Several cases write a file the load must pass over. "/xgm" and "eu" give "/xgmeu", so the
    // file under "/xgm/eu" has to be ignored; with an empty region the file under "/xgm/" exists
    // and is still not taken. When directory and region are too long together, pathRegion keeps
    // the 153 characters without the suffix and the load goes on to the fallback.
    return {
            {"region candidate",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm/"},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {"/xgm/eu" + kSuffix}, "/xgm/eu" + kSuffix, "/xgm/eu" + kSuffix, "/fb"},
            {"directory and region joined without a separator",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm"}},
             {"/xgmeu" + kSuffix, "/xgm/eu" + kSuffix}, "/xgmeu" + kSuffix, "/xgmeu" + kSuffix, ""},
            {"region wins over the fallback",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm/"},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {"/xgm/eu" + kSuffix, "/fb" + kSuffix}, "/xgm/eu" + kSuffix, "/xgm/eu" + kSuffix, "/fb"},
            {"only the fallback readable",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm/"},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {"/fb" + kSuffix}, "/fb" + kSuffix, "/xgm/eu" + kSuffix, "/fb" + kSuffix},
            {"empty region tries only the fallback",
             {{"ro.xgm.config.regiondir", "/xgm/"}, {"ro.xgm.config.fenkdir", "/fb"}},
             {"/xgm/" + kSuffix, "/fb" + kSuffix}, "/fb" + kSuffix, "/xgm/", "/fb" + kSuffix},
            {"empty region and no fallback",
             {{"ro.xgm.config.regiondir", "/xgm/"}}, {"/xgm/" + kSuffix}, "", "/xgm/", ""},
            {"no candidate readable",
             {{"ro.product.country.region", "eu"}, {"ro.xgm.config.regiondir", "/xgm/"},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {}, "", "/xgm/eu" + kSuffix, "/fb" + kSuffix},
            {"152 characters of directory and region fit",
             {{"ro.product.country.region", std::string(61, 'r')}, {"ro.xgm.config.regiondir", dir}},
             {fits + kSuffix}, fits + kSuffix, fits + kSuffix, ""},
            {"153 characters do not fit: treated as missing",
             {{"ro.product.country.region", std::string(62, 'r')}, {"ro.xgm.config.regiondir", dir},
              {"ro.xgm.config.fenkdir", "/fb"}},
             {tooLong + kSuffix, "/fb" + kSuffix}, "/fb" + kSuffix, tooLong, "/fb" + kSuffix},
    };
}

TEST(XgmLocation, CandidatesAndTheirLogLine) {
    for (const XgmCase& c : xgmCases()) {
        SCOPED_TRACE(c.name);
        HostDevice device;
        LogCapture log;
        Props props = c.props;
        // The switch is added here to a copy, since the case is const and its table leaves the
        // property out.
        props.emplace("ro.fenk.xgm.activate", "true");
        device.boot(props);
        // Every candidate gets the same content, so only the reported path tells which one was
        // chosen.
        for (const std::string& file : c.files) device.write(file, "[xf]\n");
        FeatureConfigStore store;

        FeatureConfigStore::LayerView xgm = store.layer(Layer::kXgm);
        EXPECT_EQ(xgm.path.c_str(), c.loaded);
        EXPECT_EQ(xgm.loaded(), !c.loaded.empty());
        EXPECT_EQ(featuresOf(xgm.map), c.loaded.empty() ? Lines{} : Lines{"xf"});
        // The globals outlive each store, so these checks also show that nothing is left from the
        // case before: the second case expects an empty pathFenk after the first one left "/fb"
        // there.
        EXPECT_EQ(android::pathRegion, c.pathRegion);
        EXPECT_EQ(android::pathFenk, c.pathFenk);

        Lines lines = logged(log);
        // Comparing the whole filtered list demands exactly one report per load, made after both
        // paths reached their final text.
        EXPECT_EQ(linesWith(lines, "getXgmConfigFileName"),
                  Lines{xgmReport(c.pathRegion, c.pathFenk)});
        EXPECT_EQ(contains(lines, kNoXgmLine), c.loaded.empty());
        // What tools ask is the load's own choice.
        auto region = c.props.find("ro.product.country.region");
        auto directory = c.props.find("ro.xgm.config.regiondir");
        // Cases that leave out the region are skipped, because the load tries no region candidate
        // for them even where such a file exists. In the others the candidate must be refused
        // whenever the fallback or nothing was loaded.
        if (region != c.props.end() && directory != c.props.end()) {
            std::string candidate = android::regionConfigPath(directory->second, region->second);
            EXPECT_EQ(android::takesXgmConfig(candidate), c.loaded == candidate);
        }
    }
}

TEST(XgmLocation, SwitchedOffReadsWritesAndLogsNothing) {
    for (const char* activate : {"", "false", "0", "maybe"}) {
        SCOPED_TRACE(activate);
        HostDevice device;
        LogCapture log;
        device.boot({{"ro.fenk.xgm.activate", activate},
                              {"ro.product.country.region", "eu"},
                              {"ro.xgm.config.regiondir", "/xgm/"},
                              {"ro.xgm.config.fenkdir", "/fb"}});
        // Both candidates exist, so an empty layer can only come from the switch and not from a
        // missing file.
        device.write("/xgm/eu/feature_config/fenk_config.ini", "[xf]\n");
        device.write("/fb/feature_config/fenk_config.ini", "[xf]\n");
        // Earlier loads in this process may have filled these globals. A known text put there
        // before the store is built makes any write by the load visible, even one that only
        // empties them.
        strcpy(android::region, "untouched");
        strcpy(android::pathRegion, "untouched");
        strcpy(android::pathFenk, "untouched");
        FeatureConfigStore store;

        FeatureConfigStore::LayerView xgm = store.layer(Layer::kXgm);
        EXPECT_STREQ(xgm.path.c_str(), "");
        EXPECT_FALSE(xgm.exists);
        EXPECT_FALSE(xgm.parsed);
        EXPECT_STREQ(android::region, "untouched");
        EXPECT_STREQ(android::pathRegion, "untouched");
        EXPECT_STREQ(android::pathFenk, "untouched");
        Lines lines = logged(log);
        EXPECT_TRUE(linesWith(lines, "getXgmConfigFileName").empty());
        // The general line about a missing xgm layer is still logged; only the report of the
        // candidates is absent.
        EXPECT_TRUE(contains(lines, kNoXgmLine));
        // Reading the switch itself is allowed: "ro.fenk.xgm.activate" does not contain
        // "xgm.config". The directories and the region must not be asked for at all.
        for (const auto& read : android::host::propertyReads()) {
            EXPECT_EQ(read.name.find("xgm.config"), std::string::npos) << read.name;
            EXPECT_NE(read.name, "ro.product.country.region");
        }
    }
}

// Runs the test inside dir and goes back to where it was when it ends.
class WorkingDirectory {
public:
    // With a null buffer and size 0, getcwd allocates the string itself, and this object owns it
    // until the destructor frees it. It must be taken before chdir, or the way back is lost.
    explicit WorkingDirectory(const std::string& dir) : mPrevious(getcwd(nullptr, 0)) {
        // ADD_FAILURE records the failure and carries on; the ASSERT macros return from the
        // function and cannot be used in a constructor or destructor.
        if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
    }
    ~WorkingDirectory() {
        if (chdir(mPrevious) != 0) ADD_FAILURE() << "cannot go back to " << mPrevious;
        free(mPrevious);
    }
    // A copy would free mPrevious a second time and change the directory back twice.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    char* mPrevious;
};

TEST(XgmLocation, UnsetDirectoryGivesACandidateRelativeToTheWorkingDirectory) {
    HostDevice device;
    LogCapture log;
    device.boot({{"ro.fenk.xgm.activate", "true"}, {"ro.product.country.region", "eu"}});
    device.write("/eu/feature_config/fenk_config.ini", "[xf]\n");
    // Must come before the store, whose load opens the relative path
    // "eu/feature_config/fenk_config.ini" from here. Being declared after device, it also leaves
    // the root before device is destroyed.
    WorkingDirectory inRoot(device.root());
    FeatureConfigStore store;
    EXPECT_STREQ(store.layer(Layer::kXgm).path.c_str(), "eu/feature_config/fenk_config.ini");
    EXPECT_TRUE(store.layer(Layer::kXgm).loaded());
}

TEST(XgmLocation, StoreKeepsItsOwnCopyOfThePath) {
    HostDevice device;
    LogCapture log;
    bootWithFallbackXgm(device, "[xf]\n");
    FeatureConfigStore store;
    // The load composes the fallback path in this global. If the layer only pointed at it, the
    // check below would see the new text.
    strcpy(android::pathFenk, "overwritten by a client");
    EXPECT_STREQ(store.layer(Layer::kXgm).path.c_str(), kFallbackXgm);
}

// ---------------------------------------------------------------------------
// Where the overlay file comes from. A detected OEM path stays for the rest of the process,
// so each case runs in a child process of its own.

struct OverlayCase {
    const char* name;
    Props props;  // exactly as given, blanks included
    // Serves both as the place where the file is written and as the path expected; a value other
    // than kOverlay marks a case that must select the per-OEM path.
    std::string path;
    Lines detectLines;
};

// Builds a store for the case and exits with 0 when it matched; prints what did not.
[[noreturn]] void loadOverlayAndExit(const OverlayCase& c) {
    // Mismatches are gathered as text because a failed EXPECT in the child would not reach the
    // parent, which sees only the exit code and stderr. The string lives outside the block below
    // so that it survives the device and the log: exit runs no destructors of local objects, so
    // they have to be gone before it.
    std::string wrong;
    {
        HostDevice device;
        LogCapture log;
        device.boot(c.props);
        // Only the expected path gets a file, so a load from anywhere else also shows up as an
        // overlay that is not loaded.
        device.write(c.path, "[oem]\n");
        FeatureConfigStore store;
        FeatureConfigStore::LayerView overlay = store.layer(Layer::kOverlay);
        if (overlay.path.c_str() != c.path) wrong += std::string("path ") + overlay.path.c_str() + "\n";
        if (!overlay.loaded()) wrong += "overlay not loaded\n";
        Lines detect = linesWith(logged(log), "FeatureConfigStore detect");
        if (detect != c.detectLines) wrong += "detect lines " + ::testing::PrintToString(detect) + "\n";
        // What tools ask is the load's own choice.
        auto allInOne = c.props.find("ro.fenk.oem.all.in.one.support");
        auto oem = c.props.find("ro.boot.oem_name");
        bool perOem = allInOne != c.props.end() && android::isOemAllInOne(allInOne->second);
        if (perOem != (c.path != kOverlay)) wrong += "isOemAllInOne disagrees\n";
        // An unset OEM name counts as empty and gives "/oem//etc/fenk_config.ini", with the double
        // slash kept.
        if (perOem && android::oemConfigPath(oem == c.props.end() ? "" : oem->second) != c.path) {
            wrong += "oemConfigPath disagrees\n";
        }
    }
    fputs(wrong.c_str(), stderr);
    exit(wrong.empty() ? 0 : 1);
}

TEST(OverlayLocationDeathTest, OnlyExactlyYesSelectsThePerOemPath) {
    // In this style the child runs the test binary afresh instead of continuing from a fork, so it
    // does not inherit an OEM path that a store in the parent may have detected.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Lines none;
    // The comparison is exact: another case or one blank on either side leaves the default overlay
    // and logs no detect line, although the OEM name is set.
    const OverlayCase cases[] = {
            {"yes", {{"ro.fenk.oem.all.in.one.support", "yes"}, {"ro.boot.oem_name", "acme"}},
             "/oem/acme/etc/fenk_config.ini",
             {D("FeatureConfigStore detect oem all in one"), D("FeatureConfigStore detect oem acme"),
              D("FeatureConfigStore detect new oem path /oem/acme/etc/fenk_config.ini")}},
            {"yes with an empty OEM name", {{"ro.fenk.oem.all.in.one.support", "yes"}},
             "/oem//etc/fenk_config.ini",
             {D("FeatureConfigStore detect oem all in one"), D("FeatureConfigStore detect oem "),
              D("FeatureConfigStore detect new oem path /oem//etc/fenk_config.ini")}},
            {"YES", {{"ro.fenk.oem.all.in.one.support", "YES"}, {"ro.boot.oem_name", "acme"}},
             kOverlay, none},
            {"yes and a blank", {{"ro.fenk.oem.all.in.one.support", "yes "}, {"ro.boot.oem_name", "acme"}},
             kOverlay, none},
            {"a blank and yes", {{"ro.fenk.oem.all.in.one.support", " yes"}, {"ro.boot.oem_name", "acme"}},
             kOverlay, none},
            {"unset", {{"ro.boot.oem_name", "acme"}}, kOverlay, none},
    };
    for (const OverlayCase& c : cases) {
        // The empty pattern matches any output, so the exit code alone decides; the text on stderr
        // is there to explain a failure.
        EXPECT_EXIT(loadOverlayAndExit(c), ::testing::ExitedWithCode(0), "") << c.name;
    }
}

TEST(OverlayLocationDeathTest, DetectedPathStaysForLaterStoresInTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second device sets no properties, so the acme path can only come from what the first
    // store left in the process. No overlay file is written on either device: the path is kept
    // whether or not a file is there. It is copied into a string outside the blocks because the
    // store it comes from is destroyed before it is printed.
    EXPECT_EXIT(
            {
                std::string path;
                {
                    HostDevice device;
                    LogCapture log;
                    device.boot({{"ro.fenk.oem.all.in.one.support", "yes"},
                                 {"ro.boot.oem_name", "acme"}});
                    FeatureConfigStore detecting;
                }
                {
                    HostDevice device;
                    LogCapture log;
                    FeatureConfigStore later;
                    path = later.layer(Layer::kOverlay).path.c_str();
                }
                fprintf(stderr, "later overlay path %s\n", path.c_str());
                exit(0);
            },
            ::testing::ExitedWithCode(0), "later overlay path /oem/acme/etc/fenk_config.ini\n");
}

}  // namespace
