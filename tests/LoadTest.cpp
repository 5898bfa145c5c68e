// Whole loads: what a load logs and publishes, and what it does with files it may not read.
// Every store built here is an independent load against its own device tree. How one file is
// parsed is ParserTest's subject, where the files are found ConfigLocationTest's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/LogCapture.h>

#include "LoadLines.h"

namespace {

using namespace loadtest;

// ---------------------------------------------------------------------------
// Whole loads through the constructor.

Lines noFileLoadLog(const std::string& skuCandidate) {
    // The lines of a load that finds no file, in the order they must appear: the SKU candidate is
    // tried first, then the base file, the overlay, the xgm file, and at the end the duration and
    // the ready line. A missing base or overlay file gives two errors, one for the absent file and
    // one for the failed parse. The list is compared whole, so a line added, dropped or moved
    // breaks the test, spelling included.
    return {D("FeatureConfigStore begin"),
            D("FeatureConfigStore SKU path is " + skuCandidate),
            E("parse " + skuCandidate + " failed becuase the config file not exist"),
            D(std::string("FeatureConfigStore construct configPath=") + kBase +
              ", overlayConfigPath=" + kOverlay + ","),
            D("FeatureConfigStore begin parse."),
            D("FeatureConfigStore::parseConfig"),
            E(std::string("parseConfig ") + kBase + " failed becuase the config file not exist"),
            E(std::string("FenkConfigStore parseConfig ") + kBase + " failed"),
            D("FeatureConfigStore::parseConfig"),
            E(std::string("parseConfig ") + kOverlay + " failed becuase the config file not exist"),
            E(std::string("FenkConfigStore parseConfig ") + kOverlay + " failed"),
            kNoXgmLine,
            I("Parse fenk_config.ini took <n> ms"),
            I("FeatureConfigStore is ready now.")};
}

// The constructor runs the whole load, so the device and the log capture have to be declared
// before the store; declared later, they would miss the lines and property traffic compared here.
TEST(Load, WithNoFilesLogsEveryStepAndStillSetsReady) {
    HostDevice device;
    LogCapture log;
    FeatureConfigStore store;
    // This test sets no SKU, so nothing stands between the last underscore and ".ini" in the
    // candidate's name.
    EXPECT_EQ(logged(log), noFileLoadLog("/vendor/etc/fenk_config_.ini"));
    // A write line reads name=value -> result, where 0 means the property was set.
    EXPECT_EQ(device.propertyWriteLines(), Lines{"vendor.fenkconfigstore.ready=true -> 0"});

    // Only these properties decide the load.
    Lines reads;
    // The names are compared as an ordered list, so a further property read, or a second read of
    // one of these, fails the test as well.
    for (const auto& r : android::host::propertyReads()) reads.push_back(r.name);
    EXPECT_EQ(reads, (Lines{"ro.fenk.oem.all.in.one.support", "ro.boot.vendor.fenk.feature_sku",
                            "ro.fenk.xgm.activate"}));

    struct Expected {
        Layer layer;
        const char* path;
    };
    for (const Expected& e : {Expected{Layer::kBase, kBase}, Expected{Layer::kOverlay, kOverlay},
                              Expected{Layer::kXgm, ""}}) {
        // A missing base or overlay file still leaves its path in the view, while an xgm layer
        // with no file found has an empty path. The path alone therefore doesn't tell whether a
        // layer was loaded.
        FeatureConfigStore::LayerView view = store.layer(e.layer);
        EXPECT_STREQ(view.path.c_str(), e.path);
        EXPECT_FALSE(view.exists) << e.path;
        EXPECT_FALSE(view.parsed) << e.path;
        EXPECT_EQ(view.sectionNum, 0) << e.path;
        EXPECT_TRUE(view.map.isEmpty()) << e.path;
    }
    EXPECT_FALSE(store.hasFenkFeature("camera"));
    // With no feature in the layers, the listing is this fixed text and not an empty string.
    EXPECT_EQ(store.getAllFenkFeature(), "not exist mConfigMap");
}

TEST(Load, ReadyPropertyThatCannotBeSetIsLoggedAndTheStoreStillWorks) {
    // Any code but zero is a failure, whatever its sign.
    for (int code : {-13, 5}) {
        SCOPED_TRACE(code);
        HostDevice device;
        LogCapture log;
        device.write(kBase, "[cam]\n");
        // Must come before the store is built, because the constructor itself writes the property.
        android::host::failPropertySet("vendor.fenkconfigstore.ready", code);
        FeatureConfigStore store;
        Lines lines = logged(log);
        // Stepping back three from the end of a shorter list would be undefined, so the test stops
        // here if lines are missing.
        ASSERT_GE(lines.size(), 3u);
        std::string text = std::to_string(code);
        // The error falls between the duration and the ready line: a failed write is reported, yet
        // the load still runs to its end and logs that the store is ready.
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
                  (Lines{I("Parse fenk_config.ini took <n> ms"),
                         E("Failed to set vendor.fenkconfigstore.ready (error " + text + ")."),
                         I("FeatureConfigStore is ready now.")}));
        EXPECT_EQ(device.propertyWriteLines(), Lines{"vendor.fenkconfigstore.ready=true -> " + text});
        EXPECT_EQ(android::host::properties().count("vendor.fenkconfigstore.ready"), 0u);
        EXPECT_TRUE(store.hasFenkFeature("cam"));
    }
}

TEST(Load, EachLayerComesFromItsOwnFile) {
    HostDevice device;
    LogCapture log;
    // The region path is put together from both properties: "/xgm/" and "eu" give
    // /xgm/eu/feature_config/fenk_config.ini.
    device.boot({{"ro.fenk.xgm.activate", "true"},
                          {"ro.product.country.region", "eu"},
                          {"ro.xgm.config.regiondir", "/xgm/"}});
    // The section "shared" is in both files with opposite support values. It counts in both
    // layers, since a layer holds what its own file says and isn't merged with the others.
    device.write(kBase, "[a]\n[shared]\nfenk-support = 1\n");
    device.write(kOverlay, "[b]\n[shared]\nfenk-support = 0\n[c]\n");
    device.write("/xgm/eu/feature_config/fenk_config.ini", "[d]\n");
    FeatureConfigStore store;

    struct Expected {
        Layer layer;
        const char* path;
        int32_t sections;
        Lines features;
    };
    // Features come in key order and not in file order: the overlay lists b, shared, c in the file
    // but b, c, shared in the map.
    const Expected layers[] = {
            {Layer::kBase, kBase, 2, {"a", "shared"}},
            {Layer::kOverlay, kOverlay, 3, {"b", "c", "shared"}},
            {Layer::kXgm, "/xgm/eu/feature_config/fenk_config.ini", 1, {"d"}},
    };
    for (const Expected& e : layers) {
        SCOPED_TRACE(e.path);
        FeatureConfigStore::LayerView view = store.layer(e.layer);
        EXPECT_STREQ(view.path.c_str(), e.path);
        EXPECT_TRUE(view.loaded());
        EXPECT_EQ(view.sectionNum, e.sections);
        EXPECT_EQ(featuresOf(view.map), e.features);
    }
    EXPECT_TRUE(linesWith(logged(log), "no xgm config file").empty());
}

// Names under "ro." can be written once. The base layer sets all three properties, the overlay
// then tries the same names and gets -1, so the base layer's values stand. The refused writes
// don't stop the load, which still sets ready.
TEST(Load, ZygoteFeatureInTwoLayersIsPublishedByEach) {
    HostDevice device;
    LogCapture log;
    device.write(kBase, "[z]\nis_support_zygote = 1\n");
    device.write(kOverlay, "[z]\nis_support_zygote = 1\n");
    FeatureConfigStore store;
    EXPECT_EQ(device.propertyWriteLines(),
              (Lines{"ro.vendor.z=1 -> 0", "ro.vendor.z:is_support_zygote=1 -> 0",
                     "ro.vendor.z:fenk-support=1 -> 0", "ro.vendor.z=1 -> -1",
                     "ro.vendor.z:is_support_zygote=1 -> -1",
                     "ro.vendor.z:fenk-support=1 -> -1",
                     "vendor.fenkconfigstore.ready=true -> 0"}));
    // The text picks out the feature's own property, as its attributes have ':' after the z. The
    // base layer's success comes first, the overlay's failure second.
    EXPECT_EQ(linesWith(logged(log), "set prop ro.vendor.z=1 "),
              (Lines{D("set prop ro.vendor.z=1 successed"), D("set prop ro.vendor.z=1 failed")}));
}

TEST(Load, ReadyIsTheLastWriteAfterTheXgmLayerIsPublished) {
    HostDevice device;
    LogCapture log;
    bootWithFallbackXgm(device, "[z]\nis_support_zygote = 1\n");
    FeatureConfigStore store;
    // The three feature properties come before ready, so a process that waits for ready finds them
    // already set.
    EXPECT_EQ(device.propertyWriteLines(),
              (Lines{"ro.vendor.z=1 -> 0", "ro.vendor.z:is_support_zygote=1 -> 0",
                     "ro.vendor.z:fenk-support=1 -> 0",
                     "vendor.fenkconfigstore.ready=true -> 0"}));
    Lines lines = logged(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{I("Parse fenk_config.ini took <n> ms"), I("FeatureConfigStore is ready now.")}));
}

// Loads store again under mMapLock, as a reload must run.
bool reload(FeatureConfigStore& store, const char* configPath, const char* overlayConfigPath) {
    // Held until getinfo has returned. The mutex isn't recursive, so a caller that already holds
    // mMapLock must not come through here.
    android::Mutex::Autolock lock(FeatureConfigStore::mMapLock);
    return store.getinfo(configPath, overlayConfigPath);
}

// One store is loaded three times: by its constructor, by a reload with a new base path and a
// rewritten overlay, and by a reload that finds nothing. After each load the layers and the
// listing must show that load alone.
TEST(Load, SecondGetinfoReplacesTheFirstLoad) {
    HostDevice device;
    LogCapture log;
    bootWithFallbackXgm(device, "[c]\n");
    device.write(kBase, "[a]\n[e]\nfenk-support = 0\n");
    device.write(kOverlay, "[b]\n");
    FeatureConfigStore store;
    ASSERT_TRUE(store.layer(Layer::kXgm).loaded());
    // Records e disabled; the next load supports it, so the record must not outlive this one.
    EXPECT_EQ(store.getAllFenkFeature(), "a$fenk-support&b$fenk-support&c$fenk-support");

    device.write("/vendor/etc/second.ini", "[d]\n[e]\n");
    // The overlay keeps its path but gets new content, so finding f and not b proves that the file
    // was read again.
    device.write(kOverlay, "[f]\n");
    // Drops the constructor's lines, so that front() below is the first line of the reload.
    log.clear();
    EXPECT_TRUE(reload(store, "/vendor/etc/second.ini", kOverlay));
    EXPECT_STREQ(store.layer(Layer::kBase).path.c_str(), "/vendor/etc/second.ini");
    EXPECT_EQ(store.layer(Layer::kBase).sectionNum, 2);
    EXPECT_EQ(featuresOf(store.layer(Layer::kBase).map), (Lines{"d", "e"}));
    EXPECT_EQ(featuresOf(store.layer(Layer::kOverlay).map), Lines{"f"});
    EXPECT_EQ(featuresOf(store.layer(Layer::kXgm).map), Lines{"c"});
    Lines lines = logged(log);
    ASSERT_FALSE(lines.empty());
    // A reload starts at this line. The begin and SKU lines that come before it in a first load
    // belong to the constructor and aren't repeated.
    EXPECT_EQ(lines.front(),
              D(std::string("FeatureConfigStore construct configPath=/vendor/etc/second.ini, "
                            "overlayConfigPath=") + kOverlay + ","));
    EXPECT_EQ(lines.back(), I("FeatureConfigStore is ready now."));
    EXPECT_FALSE(store.hasFenkFeature("a"));
    EXPECT_TRUE(store.hasFenkFeature("d"));
    // The listing merges the layers in name order: c from xgm, d and e from the base file, f from
    // the overlay. This time e is listed, because second.ini has it without a support key.
    EXPECT_EQ(store.getAllFenkFeature(),
              "c$fenk-support&d$fenk-support&e$fenk-support&f$fenk-support");

    // A third load that finds nothing leaves no layer of the earlier ones behind; the device
    // boots anew with the scheme switched off.
    device.boot({{"ro.fenk.xgm.activate", "false"}, {"ro.xgm.config.fenkdir", "/fb"}});
    // The result is true although neither file exists, so it doesn't tell a caller whether
    // anything was loaded; the layers do.
    EXPECT_TRUE(reload(store, "/vendor/etc/none.ini", "/oem/etc/none.ini"));
    for (Layer layer : {Layer::kBase, Layer::kOverlay, Layer::kXgm}) {
        EXPECT_FALSE(store.layer(layer).loaded());
        EXPECT_TRUE(store.layer(layer).map.isEmpty());
    }
    EXPECT_EQ(store.getAllFenkFeature(), "not exist mConfigMap");
}

// ---------------------------------------------------------------------------
// Files the loading process may not read, as a device's native processes meet them.

// Runs work on a thread of its own that has given up the capabilities that override file
// modes, for good (access() checks the permitted ones): as root it reads files as any user
// does. Returns false, running nothing, when a file of mode 000 in dir is still readable there.
bool runWithoutFileOverride(const std::string& dir, const std::function<void()>& work) {
    // Stays false on each early return below. It is written on the thread and read after join(),
    // so it needs no lock.
    bool ran = false;
    // Linux keeps capabilities per thread, and the raw system calls change the calling thread
    // alone. The loss ends with this thread, and the test's own thread can still repair modes
    // afterwards.
    std::thread thread([&] {
        // The 0 is the pid field and means the calling thread. Version 3 of the interface passes
        // its sets as two 32-bit halves, hence the array of two.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2] = {};
        if (syscall(SYS_capget, &header, caps) != 0) return;
        // Both have to go, since either one lets root read a file of mode 000. They are
        // capabilities 1 and 2, so both lie in caps[0], with masks 2 and 4.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            caps[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
            caps[CAP_TO_INDEX(cap)].permitted &= ~CAP_TO_MASK(cap);
            caps[CAP_TO_INDEX(cap)].inheritable &= ~CAP_TO_MASK(cap);
        }
        if (syscall(SYS_capset, &header, caps) != 0) return;
        std::string probe = dir + "/mode-000";
        // The mode 0 counts for later opens, so this one still succeeds. O_EXCL makes a leftover
        // file an error; reusing it would keep whatever mode it has.
        int made = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
        if (made < 0) return;
        close(made);
        int fd = open(probe.c_str(), O_RDONLY | O_CLOEXEC);
        // Opening checks the effective capabilities, access() goes by the real user, so both ways
        // of reading must be refused before the work may run.
        bool readable = fd >= 0 || access(probe.c_str(), R_OK) == 0;
        if (fd >= 0) close(fd);
        unlink(probe.c_str());
        if (readable) return;
        work();
        ran = true;
    });
    thread.join();
    return ran;
}

TEST(Permissions, WhatTheLoadCannotReadLoadsNothing) {
    const std::string xgmFile = "/xgm/eu/feature_config/fenk_config.ini";
    const std::string fallback = "/fb/feature_config/fenk_config.ini";
    struct Case {
        const char* name;
        std::vector<std::string> unreadable;  // device paths made mode 000
        bool baseExists;
        bool baseParsed;
        std::string xgm;  // the xgm layer's path; "" when none
    };
    const Case cases[] = {
            {"everything readable", {}, true, true, xgmFile},
            // The base file is only tested for being there; the reader then cannot open it.
            {"an unreadable base file", {kBase}, true, false, xgmFile},
            // A directory that cannot be searched hides what is in it.
            {"an unsearchable directory", {"/vendor/etc"}, false, false, xgmFile},
            // The xgm candidates are tested for being readable.
            {"an unreadable region file", {xgmFile}, true, true, fallback},
            {"both xgm files unreadable", {xgmFile, fallback}, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device tree for each case, so the modes changed for one case don't reach the next.
        HostDevice device;
        LogCapture log;
        // Both xgm places are set up. The region file is preferred, and the fallback shows up when
        // the region file can't be read.
        device.boot({{"ro.fenk.xgm.activate", "true"},
                     {"ro.product.country.region", "eu"},
                     {"ro.xgm.config.regiondir", "/xgm/"},
                     {"ro.xgm.config.fenkdir", "/fb"}});
        for (const std::string& file : {std::string(kBase), xgmFile, fallback}) {
            device.write(file, "[f]\n");
        }
        for (const std::string& path : c.unreadable) {
            ASSERT_EQ(chmod((device.root() + path).c_str(), 0), 0) << path;
        }
        // The store has to be built on the restricted thread but is examined on this one, so it is
        // handed over through the pointer.
        std::unique_ptr<FeatureConfigStore> store;
        bool ran = runWithoutFileOverride(device.root(), [&] { store = std::make_unique<FeatureConfigStore>(); });
        // Done before the skip below can leave the test, so that a directory among the paths can
        // be entered again.
        for (const std::string& path : c.unreadable) chmod((device.root() + path).c_str(), 0700);
        if (!ran) {
            GTEST_SKIP() << "cannot read files as a user does: the capabilities that override "
                            "file modes cannot be given up";
        }

        FeatureConfigStore::LayerView base = store->layer(Layer::kBase);
        EXPECT_EQ(base.exists, c.baseExists);
        EXPECT_EQ(base.parsed, c.baseParsed);
        Lines lines = logged(log);
        // Existing and parsed are separate: an unreadable base file gives the second error without
        // this one, an unsearchable directory gives both.
        EXPECT_EQ(contains(lines, E(std::string("parseConfig ") + kBase +
                                    " failed becuase the config file not exist")),
                  !c.baseExists);
        EXPECT_EQ(contains(lines, E(std::string("FenkConfigStore parseConfig ") + kBase + " failed")),
                  !c.baseParsed);
        FeatureConfigStore::LayerView xgm = store->layer(Layer::kXgm);
        EXPECT_EQ(xgm.path.c_str(), c.xgm);
        EXPECT_EQ(xgm.loaded(), !c.xgm.empty());
        EXPECT_EQ(contains(lines, kNoXgmLine), c.xgm.empty());
        // The overlay isn't written in this test, so f can come from the base file or the xgm file
        // and from nowhere else.
        EXPECT_EQ(store->hasFenkFeature("f"), c.baseParsed || !c.xgm.empty());
    }
}

}  // namespace
