// The three queries over a small three-layer device: which layer decides
// support, where an attribute comes from, and the exact listing text.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/LogCapture.h>

namespace {

using android::FeatureConfigStore;
using std::nullopt;
using Lines = std::vector<std::string>;

constexpr const char* kBasePath = "/vendor/etc/fenk_config.ini";
constexpr const char* kOverlayPath = "/oem/etc/fenk_config.ini";
// The fixture boots with region EU and region directory /product/etc/xgm/, and this path is those
// two joined and followed by feature_config/fenk_config.ini. Change either property in load() and
// this constant has to follow, or the xgm file is written where the store does not look.
constexpr const char* kXgmPath = "/product/etc/xgm/EU/feature_config/fenk_config.ini";

// Readable, but iniparser refuses it (a line without '='), so its layer exists and is not
// loaded. It supports camera with max 9: any answer showing that came from a layer that
// must have no say.
const std::string kRejected = "[camera]\nfenk-support = 1\nmax = 9\nthis line has no equals sign\n";

// One file per layer, in precedence order; nullopt leaves the file out.
struct Layers {
    // An absent file and an empty one are different inputs: nullopt writes nothing, while ""
    // writes a file that exists and loads with no features in it.
    std::optional<std::string> xgm, overlay, base;
};

// A lookup that never ended would hang the test; this ends it instead.
class Deadline {
public:
    // SIGALRM is left at its default action, so when the 60 seconds run out the whole test process
    // ends, not just the one test.
    Deadline() { alarm(60); }
    // Cancels the pending alarm, which would otherwise go off during a later test of the same
    // process.
    ~Deadline() { alarm(0); }
};

// Every store in these tests is made through load(), which also checks the layers, so a wrong
// answer from a query can be told apart from a file that was not read as the case assumes.
class QueryTest : public ::testing::Test {
protected:
    // Starts a fresh device with the given files and the xgm scheme on, and builds a store
    // on it; the log starts empty.
    std::unique_ptr<FeatureConfigStore> load(const Layers& layers) {
        device.reset();  // the old root goes before the new one is set
        device = std::make_unique<android::host::HostDevice>();
        // Only the files a case names are written, and this is done before boot, so the store
        // built further down finds the complete set on its first look.
        if (layers.xgm) device->write(kXgmPath, *layers.xgm);
        if (layers.overlay) device->write(kOverlayPath, *layers.overlay);
        if (layers.base) device->write(kBasePath, *layers.base);
        device->boot({{"ro.fenk.xgm.activate", "true"},
                      {"ro.product.country.region", "EU"},
                      {"ro.xgm.config.regiondir", "/product/etc/xgm/"}});
        auto store = std::make_unique<FeatureConfigStore>();
        // The tables lean on the fixture's idea of which layers loaded; check it each time.
        expectLoaded(*store, FeatureConfigStore::Layer::kXgm, layers.xgm, "xgm");
        expectLoaded(*store, FeatureConfigStore::Layer::kOverlay, layers.overlay, "overlay");
        expectLoaded(*store, FeatureConfigStore::Layer::kBase, layers.base, "base");
        // Building the store and the checks above may have logged; dropping those lines lets the
        // tests compare the log for equality with just what the queries write.
        log.clear();
        return store;
    }

    // Held by the fixture rather than by load(), so the files and properties outlast the call and
    // stay in place while the test queries the returned store.
    std::unique_ptr<android::host::HostDevice> device;
    android::host::LogCapture log;

private:
    static void expectLoaded(FeatureConfigStore& store, FeatureConfigStore::Layer which,
                             const std::optional<std::string>& file, const char* name) {
        // An empty or comment-only file still counts as loaded; of the texts used here only
        // kRejected exists without being loaded. The comparison is on the whole text, so another
        // malformed file would need its own condition here.
        bool wanted = file.has_value() && *file != kRejected;
        EXPECT_EQ(store.layer(which).loaded(), wanted) << name << " layer";
        // Existence is checked apart from loading: for kRejected this expects true while the line
        // above expects false, which proves the file was found and then refused rather than never
        // seen.
        EXPECT_EQ(store.layer(which).exists, file.has_value()) << name << " layer";
    }
};

// ---- hasFenkFeature ----

struct SupportCase {
    // Shown through SCOPED_TRACE when an expectation fails, since all cases share one test body
    // and one source line.
    const char* what;
    Layers layers;
    // A std::string rather than a C string, so that a name can carry a NUL byte in its middle.
    std::string name;
    bool expected;
};

// The search goes xgm, overlay, base and stops at the first loaded layer that has the feature's
// section. With xgm 0, overlay 1 and base 1 the answer is false, because the lower layers are not
// asked; with only [wifi] in the upper two, camera is left to base.
TEST_F(QueryTest, FirstLoadedLayerHoldingTheFeatureDecides) {
    const std::string on = "[camera]\nfenk-support = 1\n";
    const std::string off = "[camera]\nfenk-support = 0\n";
    // Only a stored 0 disables: a missing key, an empty value and "yes" all leave the feature
    // supported. Folding touches ASCII letters alone, so CAF matches caf, but the two-byte capital
    // and small accented letters stay different. The NUL case passes its length of 8 explicitly,
    // because building the string from a plain literal would already stop at the NUL and test
    // nothing.
    const SupportCase cases[] = {
            {"base alone", {nullopt, nullopt, on}, "camera", true},
            {"caller's case folded", {nullopt, nullopt, on}, "CaMeRa", true},
            {"file's case folded", {nullopt, nullopt, "[Camera_HDR]\nFenk-Support = 1\n"},
             "camera_HDR", true},
            {"folding is ASCII only", {nullopt, nullopt, "[caf\xc3\xa9]\n"}, "CAF\xc3\x89", false},
            {"ASCII part folded", {nullopt, nullopt, "[caf\xc3\xa9]\n"}, "CAF\xc3\xa9", true},
            {"no support key is supported", {nullopt, nullopt, "[camera]\nmax = 4\n"}, "camera",
             true},
            {"invalid support value is supported",
             {nullopt, nullopt, "[camera]\nfenk-support = yes\n"}, "camera", true},
            {"empty support value is supported", {nullopt, nullopt, "[camera]\nfenk-support =\n"},
             "camera", true},
            {"base disables", {nullopt, nullopt, off}, "camera", false},
            {"overlay 0 over base 1", {nullopt, off, on}, "camera", false},
            {"xgm 1 over base 0", {on, nullopt, off}, "camera", true},
            {"xgm 0 over overlay 1 and base 1", {off, on, on}, "camera", false},
            {"overlay without it has no say", {"[wifi]\n", "[wifi]\n", on}, "camera", true},
            {"rejected xgm: overlay decides", {kRejected, off, on}, "camera", false},
            {"rejected xgm: base decides", {kRejected, nullopt, off}, "camera", false},
            {"no file at all", {nullopt, nullopt, nullopt}, "camera", false},
            {"every file rejected", {kRejected, kRejected, kRejected}, "camera", false},
            {"unknown feature", {on, on, on}, "wifi", false},
            {"trailing blank is kept", {nullopt, nullopt, on}, "camera ", false},
            {"leading blank is kept", {nullopt, nullopt, on}, " camera", false},
            {"empty name", {on, on, on}, "", false},
            {"name ends at its first NUL", {nullopt, nullopt, on}, std::string("camera\0x", 8),
             true},
    };
    for (const SupportCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own device and store, so nothing one case has recorded can reach the
        // next.
        auto store = load(c.layers);
        EXPECT_EQ(store->hasFenkFeature(c.name), c.expected);
    }
}

// ---- getFenkFeatureAttribute ----

struct AttributeCase {
    const char* what;
    Layers layers;
    // The default is "d" in most cases, a value that no file stores, so getting it back shows that
    // no layer answered.
    std::string feature, attribute, defaultValue, expected;
};

// Two decisions follow each other. First the feature as a whole must be supported, so an xgm 0
// gives the default even though overlay and base hold values. Then the layers are walked in order,
// passing over those that disable the feature or lack the attribute: xgm without max, overlay
// disabled with max = 8, base with max = 4 gives "4".
TEST_F(QueryTest, AttributeComesFromTheFirstLayerSupportingAndHoldingIt) {
    const std::string base = "[camera]\nmax = 4\nmode = NightVision\n";
    // A stored empty value is an answer and not a gap: "max =" in xgm yields "" and hides base's
    // 4. Asking for fenk-support on a feature that never wrote it yields "1", the support it has
    // by default. All three string arguments end at their first NUL, the default included:
    // "ab\0cd" comes back as "ab".
    const AttributeCase cases[] = {
            {"names in any case, value keeps its case", {nullopt, nullopt, base}, "CAMERA", "Mode",
             "d", "NightVision"},
            {"support attribute of a defaulted feature", {nullopt, nullopt, base}, "camera",
             "FENK-SUPPORT", "0", "1"},
            {"xgm supports without it: overlay's value",
             {"[camera]\nfenk-support = 1\n", "[camera]\nmax = 8\n", base}, "camera", "max", "d",
             "8"},
            {"overlay holds it disabled: passed over",
             {"[camera]\n", "[camera]\nfenk-support = 0\nmax = 8\n", base}, "camera", "max", "d",
             "4"},
            {"xgm disables: default over every layer's value",
             {"[camera]\nfenk-support = 0\nmax = 2\n", "[camera]\nmax = 8\n", base}, "camera",
             "max", "d", "d"},
            {"only a disabled layer has it: default",
             {"[camera]\n", nullopt, "[camera]\nfenk-support = 0\nmax = 4\n"}, "camera", "max", "d",
             "d"},
            {"rejected xgm has no say", {kRejected, nullopt, base}, "camera", "max", "d", "4"},
            {"empty stored value", {nullopt, nullopt, "[camera]\nmax =\n"}, "camera", "max", "d",
             ""},
            {"empty xgm value over base value", {"[camera]\nmax =\n", nullopt, base}, "camera",
             "max", "d", ""},
            {"unknown attribute", {nullopt, nullopt, base}, "camera", "min", "d", "d"},
            {"unknown feature", {nullopt, nullopt, base}, "wifi", "max", "d", "d"},
            {"no file at all", {nullopt, nullopt, nullopt}, "camera", "max", "d", "d"},
            {"trailing blank in attribute", {nullopt, nullopt, base}, "camera", "max ", "d", "d"},
            {"default ends at its first NUL", {nullopt, nullopt, base}, "wifi", "max",
             std::string("ab\0cd", 5), "ab"},
            {"feature name ends at its first NUL", {nullopt, nullopt, base},
             std::string("camera\0zz", 9), "max", "d", "4"},
            {"attribute name ends at its first NUL", {nullopt, nullopt, base}, "camera",
             std::string("max\0zz", 6), "d", "4"},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = load(c.layers);
        EXPECT_EQ(store->getFenkFeatureAttribute(c.feature, c.attribute, c.defaultValue),
                  c.expected);
    }
}

// ---- what the queries log ----

// Each query logs the names as the caller spelt them; the attribute query logs its own line,
// then the support query's.
TEST_F(QueryTest, QueriesLogTheCallersSpelling) {
    struct Case {
        const char* what;
        std::string base;
        // The queries run inside a callback so that each case can make different calls while the
        // loading and the log comparison stay common to both.
        std::function<void(FeatureConfigStore&)> ask;
        Lines log;
    };
    const Case cases[] = {
            {"support",
             "[camera_hdr]\n",
             [](FeatureConfigStore& store) {
                 EXPECT_TRUE(store.hasFenkFeature("Camera_HDR"));
                 // The trailing blank has to show up in the expected log line too, which proves
                 // the name is neither trimmed nor folded before logging.
                 EXPECT_FALSE(store.hasFenkFeature("Nope "));
             },
             {"D/_F_FeatureConfigStore: FenkConfigStore::hasFenkFeature Camera_HDR",
              "D/_F_FeatureConfigStore: FenkConfigStore::hasFenkFeature Nope "}},
            {"attribute",
             "[camera]\nmax = 4\n",
             [](FeatureConfigStore& store) {
                 // The feature is unknown, yet both lines are expected: the attribute query logs
                 // before it knows the answer, then asks for support, which logs its own line.
                 EXPECT_EQ(store.getFenkFeatureAttribute("Nope", "Max", "d"), "d");
             },
             {"D/_F_FeatureConfigStore: FenkConfigStore::getFenkFeatureAttribute Nope,Max",
              "D/_F_FeatureConfigStore: FenkConfigStore::hasFenkFeature Nope"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = load({nullopt, nullopt, c.base});
        c.ask(*store);
        // Compares the complete list, so an additional line or a changed order fails as well as a
        // wrong text.
        EXPECT_EQ(log.lines(), c.log);
    }
}

// ---- getAllFenkFeature ----

struct ListingCase {
    // Names the case in failure output; three tests run over the same table, so one row can fail
    // in more than one of them.
    const char* what;
    Layers layers;
    std::string expected;
};

// Base gates the listing: if it is not loaded the answer is "not exist mConfigMap", whatever the
// upper layers hold. Loaded layers with nothing to list give "null featureContent". Otherwise a
// feature disabled by the first layer holding it disappears altogether, and a supported one merges
// attributes from its supporting layers, the highest winning. The table copies kRejected during
// static initialization, so it must stay below that constant in this file.
const ListingCase kListingCases[] = {
        // File order reversed on purpose: the text follows key order, and ':' < '_'.
        {"key order", {nullopt, nullopt, "[Camera_HDR]\n[camera]\nfenk-support = 1\nMax = 4\n"},
         "camera$fenk-support&camera:max$4&camera_hdr$fenk-support"},
        {"xgm value over base value", {"[camera]\nmax = 2\n", nullopt, "[camera]\nmax = 3\n"},
         "camera$fenk-support&camera:max$2"},
        {"attributes merge over layers",
         {"[camera]\nmax = 2\n", "[camera]\nmin = 1\n", "[camera]\nmax = 3\nmode = Auto\n"},
         "camera$fenk-support&camera:max$2&camera:min$1&camera:mode$Auto"},
        {"is_support_zygote like any attribute",
         {nullopt, nullopt, "[radio]\nis_support_zygote = 1\nband = 5G\n"},
         "radio$fenk-support&radio:band$5G&radio:is_support_zygote$1"},
        {"empty value", {nullopt, nullopt, "[camera]\nmax =\n"}, "camera$fenk-support&camera:max$"},
        {"disabled in base only",
         {nullopt, nullopt, "[camera]\nfenk-support = 0\nmax = 4\n[wifi]\n"}, "wifi$fenk-support"},
        {"xgm supports what base disables",
         {"[camera]\n", nullopt, "[camera]\nfenk-support = 0\nmax = 4\n"}, "camera$fenk-support"},
        {"overlay supports what base disables, xgm lacks it",
         {"[wifi]\n", "[camera]\nmin = 1\n", "[camera]\nfenk-support = 0\nmax = 4\n"},
         "camera$fenk-support&camera:min$1&wifi$fenk-support"},
        {"xgm disables what lower layers support",
         {"[camera]\nfenk-support = 0\n", "[camera]\nmax = 8\n", "[camera]\nmax = 4\n[wifi]\n"},
         "wifi$fenk-support"},
        {"rejected xgm not listed", {kRejected, nullopt, "[camera]\nmax = 4\n"},
         "camera$fenk-support&camera:max$4"},
        {"no base file", {"[camera]\n", "[wifi]\n", nullopt}, "not exist mConfigMap"},
        {"base rejected", {"[camera]\n", "[wifi]\n", kRejected}, "not exist mConfigMap"},
        {"base empty", {nullopt, nullopt, ""}, "null featureContent"},
        {"every loaded layer empty", {"", "; only a comment\n", ""}, "null featureContent"},
        {"every feature disabled",
         {"[camera]\nfenk-support = 0\n", nullopt, "[camera]\n[wifi]\nfenk-support = 0\n"},
         "null featureContent"},
};

// Splits a listing into its key$value entries.
std::vector<std::pair<std::string, std::string>> entries(const std::string& listing) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    // The bound is inclusive so that an empty last piece still counts; an empty listing therefore
    // gives one pair of empty strings. For "camera$fenk-support&camera:max$2", 32 characters long,
    // the pieces start at 0 and 20, and the next start of 33 ends the loop.
    while (start <= listing.size()) {
        size_t end = listing.find('&', start);
        if (end == std::string::npos) end = listing.size();
        std::string entry = listing.substr(start, end - start);
        // Splits at the first '$', so a value may contain more of them. It may not contain '&',
        // which would already have cut the entry in two; no value in kListingCases does.
        size_t dollar = entry.find('$');
        out.emplace_back(entry.substr(0, dollar),
                         dollar == std::string::npos ? "" : entry.substr(dollar + 1));
        start = end + 1;
    }
    return out;
}

TEST_F(QueryTest, ListingTextIsTheSameOnEveryCall) {
    for (const ListingCase& c : kListingCases) {
        SCOPED_TRACE(c.what);
        auto store = load(c.layers);
        EXPECT_EQ(store->getAllFenkFeature(), c.expected);
        // A feature recorded disabled by the first listing must not change the second.
        EXPECT_EQ(store->getAllFenkFeature(), c.expected);
    }
}

TEST_F(QueryTest, ListedEntriesAgreeWithTheOtherQueries) {
    for (const ListingCase& c : kListingCases) {
        // These two answers are fixed sentences, not entries, and would be split into a key that
        // no query knows.
        if (c.expected == "not exist mConfigMap" || c.expected == "null featureContent") continue;
        SCOPED_TRACE(c.what);
        auto store = load(c.layers);
        // The result is dropped on purpose. This call leaves the store with its disabled features
        // recorded, so the listing parsed below and the queries it is compared with run in that
        // later state.
        store->getAllFenkFeature();
        for (const auto& [key, value] : entries(store->getAllFenkFeature())) {
            SCOPED_TRACE(key);
            size_t colon = key.find(':');
            // A key without a colon stands for the feature itself, and its value is the constant
            // text fenk-support; the others are feature:attribute. This holds because no name in
            // the table contains a colon.
            if (colon == std::string::npos) {
                EXPECT_EQ(value, "fenk-support");
                EXPECT_TRUE(store->hasFenkFeature(key));
            } else {
                // The default is a text that no case stores, so a missing attribute cannot pass
                // for a listed one, not even where the listed value is empty.
                EXPECT_EQ(store->getFenkFeatureAttribute(key.substr(0, colon),
                                                         key.substr(colon + 1), "<unset>"),
                          value);
            }
        }
    }
}

// The tool-facing view of the listing: the same entries, each with its feature and layer, from
// a walk that logs nothing and records nothing, before a listing and after it.
TEST_F(QueryTest, ListedEntriesAreTheListingsWithoutItsSideEffects) {
    for (const ListingCase& c : kListingCases) {
        SCOPED_TRACE(c.what);
        auto fresh = load(c.layers);
        fresh->getAllFenkFeature();
        // The reference log: what a first listing writes on a store that has had no other call.
        std::vector<std::string> listingLog = log.lines();

        // A second store over the same files; load() also clears the log, so the reference lines
        // had to be copied out before this.
        auto store = load(c.layers);
        std::vector<FeatureConfigStore::ListedEntry> before = store->listedEntries();
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
        // A first listing logs "add" for a disabled feature and later ones log "skip". Had
        // listedEntries() recorded anything, this listing would log "skip" at once and differ from
        // the reference.
        std::string text = store->getAllFenkFeature();
        EXPECT_EQ(log.lines(), listingLog);  // the records are as a fresh store's
        std::string joined;
        // Rebuilds the listing text from the entries, with '&' put only between them, so that
        // order, keys and values are all checked by one comparison.
        for (const auto& e : before) joined += (joined.empty() ? "" : "&") + e.key + "$" + e.value;
        bool fixedAnswer = text == "not exist mConfigMap" || text == "null featureContent";
        // Where the listing answers with one of its fixed sentences, the entries must be empty
        // instead of carrying that sentence.
        EXPECT_EQ(joined, fixedAnswer ? "" : text);
        std::vector<FeatureConfigStore::ListedEntry> after = store->listedEntries();
        // An ASSERT, because the loop below indexes both vectors by the same i and must not run
        // when their sizes differ.
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].key, before[i].key);
    }
}

TEST_F(QueryTest, ListedEntriesNameTheirFeatureAndLayer) {
    using Layer = FeatureConfigStore::Layer;
    // The entry for a feature names the first layer supporting it, and each attribute names the
    // layer its value came from: camera and camera:max are xgm's, camera:min is overlay's, and
    // camera:mode is base's although xgm holds the feature.
    auto store = load({"[camera]\nmax = 2\n", "[camera]\nmin = 1\n[wifi]\n",
                       "[camera]\nmax = 3\nmode = Auto\n"});
    std::vector<std::tuple<std::string, std::string, Layer>> got;
    for (const auto& e : store->listedEntries()) got.emplace_back(e.key, e.feature, e.layer);
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, Layer>>{
                           {"camera", "camera", Layer::kXgm},
                           {"camera:max", "camera", Layer::kXgm},
                           {"camera:min", "camera", Layer::kOverlay},
                           {"camera:mode", "camera", Layer::kBase},
                           {"wifi", "wifi", Layer::kOverlay}}));
}

// Hundreds of features whose layers interleave, written out of order: the maps grow well
// past a few entries, and the text must still follow key order and the layer precedence.
TEST_F(QueryTest, ListingOfManyInterleavedFeaturesKeepsKeyOrderAndPrecedence) {
    constexpr int kFeatures = 400;
    auto name = [](int i) {
        char text[16];
        // Three digits with leading zeros make text order equal number order, which the expected
        // listing below relies on; a count above 1000 would break that.
        snprintf(text, sizeof(text), "cam%03d", i);
        return std::string(text);
    };
    // The value a layer-precedence reader sees: xgm over overlay over base.
    auto winner = [](int i) { return i % 5 == 0 ? "xgm" : i % 3 == 0 ? "overlay" : "base"; };
    std::string xgm, overlay, base;
    for (int n = 0; n < kFeatures; ++n) {
        // Gives 0, 13, 26 and so on; at n = 31 it wraps from 403 to 3, so neighbours in the file
        // are far apart in key order.
        int i = (n * 13) % kFeatures;  // 13 is prime to 400: every feature once, scrambled
        base += "[" + name(i) + "]\nmax = base\n";
        // Written in capitals and expected in small letters, so folding is checked along with
        // order.
        if (i % 7 == 0) base += "[" + name(i) + "_HDR]\n";
        if (i % 3 == 0) overlay += "[" + name(i) + "]\nmax = overlay\n";
        if (i % 5 == 0) xgm += "[" + name(i) + "]\nmax = xgm\n";
    }
    std::string expected;
    for (int i = 0; i < kFeatures; ++i) {
        if (i != 0) expected += '&';
        expected += name(i) + "$fenk-support&" + name(i) + ":max$" + winner(i);
        // Comes after the :max entry because ':' sorts before '_': cam007, cam007:max, cam007_hdr,
        // then cam008.
        if (i % 7 == 0) expected += "&" + name(i) + "_hdr$fenk-support";
    }

    auto store = load({xgm, overlay, base});
    EXPECT_EQ(store->getAllFenkFeature(), expected);
    EXPECT_EQ(store->getAllFenkFeature(), expected);
    for (int i = 0; i < kFeatures; ++i) {
        EXPECT_EQ(store->getFenkFeatureAttribute(name(i), "max", "-"), winner(i)) << name(i);
        // The suffixed feature exists for multiples of 7 only, so most of these lookups must miss
        // although a name differing just by its suffix is present.
        EXPECT_EQ(store->hasFenkFeature(name(i) + "_hdr"), i % 7 == 0) << name(i);
    }
}

struct ListingLogCase {
    const char* what;
    Layers layers;
    // The log expected from the first and the second listing on one and the same store.
    Lines first, second;
};

// The first layer to disable the feature records it with an "add" line, and each further layer
// holding it logs a "skip". The second listing finds the record already there, so the layer that
// added now skips too: add, skip, skip becomes three skips. If a higher layer supports the
// feature, a 0 further down is neither recorded nor logged.
TEST_F(QueryTest, ListingLogsOnlyTheDisabledFeaturesItMeets) {
    const std::string add =
            "D/_F_FeatureConfigStore: dealFeatureInfoFromMap add disabled feature=camera";
    const std::string skip =
            "D/_F_FeatureConfigStore: getFeatureInfoFromMap skip disabled feature=camera";
    const ListingLogCase cases[] = {
            {"xgm disables, overlay and base hold it",
             {"[camera]\nfenk-support = 0\n", "[camera]\n", "[camera]\nmax = 4\n"},
             {add, skip, skip},
             {skip, skip, skip}},
            {"disabled in base only",
             {"[wifi]\n", "[wifi]\n", "[camera]\nfenk-support = 0\n[wifi]\n"},
             {add},
             {skip}},
            {"base disables what xgm supports: nothing recorded",
             {"[camera]\n", "[camera]\nfenk-support = 0\n", "[camera]\nfenk-support = 0\n"},
             {},
             {}},
    };
    for (const ListingLogCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = load(c.layers);
        store->getAllFenkFeature();
        EXPECT_EQ(log.lines(), c.first);
        // Without this the second comparison would see the lines of both listings.
        log.clear();
        store->getAllFenkFeature();
        EXPECT_EQ(log.lines(), c.second);
    }
}

// Composed keys of about 128 bytes and more: a feature name of 100 to 140 characters.
TEST_F(QueryTest, LongFeatureNamesKeepTheirKeysWhole) {
    for (size_t length : {100u, 114u, 115u, 116u, 117u, 127u, 128u, 140u}) {
        SCOPED_TRACE(length);
        // The two names differ in their last character alone, and one is disabled while the other
        // is supported. A key cut short anywhere would make them the same and give one of them the
        // other's answer.
        const std::string off = std::string(length - 1, 'f') + "0";
        const std::string on = std::string(length - 1, 'f') + "1";
        auto store = load({nullopt, nullopt,
                           "[" + off + "]\nfenk-support = 0\nmode = m\n[" + on + "]\nmode = m\n"});
        EXPECT_FALSE(store->hasFenkFeature(off));
        EXPECT_TRUE(store->hasFenkFeature(on));
        EXPECT_EQ(store->getFenkFeatureAttribute(on, "MODE", "d"), "m");
        EXPECT_EQ(store->getFenkFeatureAttribute(off, "mode", "d"), "d");
        // The composed key is the name plus ":mode", five characters longer, and must come out
        // complete, with nothing from the disabled twin.
        EXPECT_EQ(store->getAllFenkFeature(), on + "$fenk-support&" + on + ":mode$m");
    }
}

// Names are folded and hashed eight bytes a step; every length up to three steps and a half,
// with the caller's capitals at both ends, finds its feature, and one last byte off finds none.
TEST_F(QueryTest, NamesOfEveryLengthFindTheirFeature) {
    std::string file;
    std::vector<std::string> names;
    for (size_t length = 1; length <= 28; ++length) {
        std::string name(length, 'm');
        name.front() = 'a';
        // Varies the last letter with the length: 'd' for 3, giving "amd", and 'a' again for 26.
        // At length 1 it overwrites the 'a' just set, so that name is "b".
        name.back() = static_cast<char>('a' + length % 26);
        names.push_back(name);
        // The attribute name has the same length as the feature name, and the value carries that
        // length, so an answer taken from another entry is recognised.
        file += "[" + name + "]\n" + std::string(length, 'k') + " = v" + std::to_string(length) + "\n";
    }
    auto store = load({nullopt, nullopt, file});
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string caller = name;
        // For a one-letter name both pointers reach the same character; the second toupper leaves
        // the capital as it is.
        for (char* c : {&caller.front(), &caller.back()}) *c = static_cast<char>(toupper(*c));
        std::string attribute(name.size(), 'K');
        EXPECT_TRUE(store->hasFenkFeature(caller));
        EXPECT_EQ(store->getFenkFeatureAttribute(caller, attribute, "-"), "v" + std::to_string(name.size()));
        std::string offByOne = name;
        // Picks a letter that surely differs from the present one. The file holds a single name of
        // each length, so the changed name cannot hit another feature by chance.
        offByOne.back() = static_cast<char>(offByOne.back() == 'b' ? 'c' : 'b');
        EXPECT_FALSE(store->hasFenkFeature(offByOne));
    }
}

// The answers are looked up in a table sized by the features of all loaded layers together;
// counts around each doubling, spread over the layers, and names that are in none of them.
TEST_F(QueryTest, EveryFeatureIsFoundAtEveryTableSize) {
    Deadline deadline;  // a table with no free slot would make a lookup go round for ever
    // Takes the values just below, at and just above 8, 16, 32 and 64, with a few between. At 0
    // all three files are empty but still load, so lookups also run with no features at all.
    for (int features : {0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 48, 64, 65}) {
        SCOPED_TRACE(features);
        // Each layer holds a third of them, none in two layers; every third is disabled.
        std::string files[3];
        for (int i = 0; i < features; ++i) {
            // Feature 7, for example, goes to overlay with fenk-support = 0 and v = 7. The layer
            // follows i % 3 and the disabling i % 4, so disabled features turn up in every layer:
            // 3 in xgm, 7 in overlay, 11 in base.
            files[i % 3] += "[f" + std::to_string(i) + "]\nfenk-support = " + (i % 4 == 3 ? "0" : "1") +
                            "\nv = " + std::to_string(i) + "\n";
        }
        auto store = load({files[0], files[1], files[2]});
        for (int i = 0; i < features; ++i) {
            std::string name = "f" + std::to_string(i);
            EXPECT_EQ(store->hasFenkFeature(name), i % 4 != 3) << name;
            // A disabled feature does have a stored v, but the query must return the default for
            // it.
            EXPECT_EQ(store->getFenkFeatureAttribute(name, "v", "-"), i % 4 == 3 ? "-" : std::to_string(i))
                    << name;
        }
        // Near misses as well as plain ones: "f" is the beginning of every stored name, while
        // "f1000" and "F0x" continue one beyond its end.
        for (const char* absent : {"f", "g0", "f1000", "", "F0x"}) {
            EXPECT_FALSE(store->hasFenkFeature(absent)) << absent;
            EXPECT_EQ(store->getFenkFeatureAttribute(absent, "v", "-"), "-") << absent;
        }
    }
}

}  // namespace
