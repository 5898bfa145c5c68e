// The store's answers and log lines against a plain implementation of the three queries,
// kept here: each layer map searched with indexOfKey in precedence order, and the listing
// built into an AttributeMap entry by entry. Run on the fixture trees and on generated
// devices whose names collide in the ways that strcmp order makes hard.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostDevice.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/LogCapture.h>

namespace {

using android::AttributeMap;
using android::FeatureConfigStore;
using android::LayerMap;
using android::String8;
using Layer = FeatureConfigStore::Layer;
using Lines = std::vector<std::string>;

constexpr Layer kPrecedence[] = {Layer::kXgm, Layer::kOverlay, Layer::kBase};

// The queries as the store is documented to answer them, with the debug lines they log.
class PlainStore {
public:
    explicit PlainStore(FeatureConfigStore& store) : mStore(store) {}

    bool has(const std::string& name, Lines* log) {
        log->push_back("FenkConfigStore::hasFenkFeature " + std::string(name.c_str()));
        String8 key(name.c_str());
        key.toLower();
        for (Layer l : kPrecedence) {
            FeatureConfigStore::LayerView view = mStore.layer(l);
            if (!view.loaded()) continue;
            ssize_t i = view.map.indexOfKey(key);
            if (i >= 0) return supported(view.map.valueAt(i), key);
        }
        return false;
    }

    std::string attribute(const std::string& feature, const std::string& attribute,
                          const std::string& defaultValue, Lines* log) {
        log->push_back("FenkConfigStore::getFenkFeatureAttribute " + std::string(feature.c_str()) +
                       "," + attribute.c_str());
        if (!has(feature, log)) return defaultValue.c_str();
        String8 f(feature.c_str());
        f.toLower();
        String8 a(attribute.c_str());
        a.toLower();
        String8 key(f);
        key.append(":");
        key.append(a);
        for (Layer l : kPrecedence) {
            FeatureConfigStore::LayerView view = mStore.layer(l);
            if (!view.loaded()) continue;
            ssize_t i = view.map.indexOfKey(f);
            if (i < 0 || !supported(view.map.valueAt(i), f)) continue;
            ssize_t k = view.map.valueAt(i).indexOfKey(key);
            if (k >= 0) return view.map.valueAt(i).valueAt(k).c_str();
        }
        return defaultValue.c_str();
    }

    // Records name disabled, as dealFeatureInfoFromMap does when out does not hold it.
    void disable(const std::string& name, Lines* log) {
        mDisabled.insert(name);
        log->push_back("dealFeatureInfoFromMap add disabled feature=" + name);
    }

    std::string listing(Lines* log) {
        AttributeMap out{String8()};
        for (Layer l : {Layer::kXgm, Layer::kOverlay}) {
            if (mStore.layer(l).loaded()) collect(mStore.layer(l).map, out, log);
        }
        if (!mStore.layer(Layer::kBase).loaded()) return "not exist mConfigMap";
        collect(mStore.layer(Layer::kBase).map, out, log);
        if (out.size() == 0) return "null featureContent";
        std::string text;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i != 0) text += "&";
            text += std::string(out.keyAt(i).c_str()) + "$" + out.valueAt(i).c_str();
        }
        return text;
    }

private:
    static bool supported(const AttributeMap& attrs, const String8& feature) {
        String8 key(feature);
        key.append(":fenk-support");
        ssize_t i = attrs.indexOfKey(key);
        return i >= 0 && attrs.valueAt(i) == "1";
    }

    void collect(const LayerMap& layer, AttributeMap& out, Lines* log) {
        for (size_t i = 0; i < layer.size(); ++i) {
            std::string name = layer.keyAt(i).c_str();
            if (mDisabled.count(name) != 0) {
                log->push_back("getFeatureInfoFromMap skip disabled feature=" + name);
                continue;
            }
            const AttributeMap& attrs = layer.valueAt(i);
            String8 supportKey(name.c_str());
            supportKey.append(":fenk-support");
            ssize_t s = attrs.indexOfKey(supportKey);
            if (s >= 0 && attrs.valueAt(s) == "0") {
                if (out.indexOfKey(layer.keyAt(i)) < 0) {
                    mDisabled.insert(name);
                    log->push_back("dealFeatureInfoFromMap add disabled feature=" + name);
                }
                continue;
            }
            for (size_t k = 0; k < attrs.size(); ++k) {
                if (attrs.keyAt(k) != supportKey) {
                    if (out.indexOfKey(attrs.keyAt(k)) < 0) out.add(attrs.keyAt(k), attrs.valueAt(k));
                } else if (attrs.valueAt(k) == "1" && out.indexOfKey(layer.keyAt(i)) < 0) {
                    out.add(layer.keyAt(i), String8("fenk-support"));
                }
            }
        }
    }

    FeatureConfigStore& mStore;
    std::set<std::string> mDisabled;
};

// The names a query may ask: every feature of every layer as written, upper-cased, with
// each attribute, plus names no layer holds.
struct Questions {
    std::vector<std::string> features;
    std::vector<std::pair<std::string, std::string>> attributes;
};

Questions questionsFor(FeatureConfigStore& store) {
    Questions q{{"", "nosuch", "NOSUCH:x", std::string(200, 'q')}, {{"nosuch", "a"}}};
    for (Layer l : kPrecedence) {
        const LayerMap& map = store.layer(l).map;
        for (size_t i = 0; i < map.size(); ++i) {
            std::string name = map.keyAt(i).c_str();
            std::string upper = name;
            for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            q.features.push_back(name);
            q.features.push_back(upper);
            q.features.push_back(name + " ");
            const AttributeMap& attrs = map.valueAt(i);
            for (size_t k = 0; k < attrs.size(); ++k) {
                std::string key = attrs.keyAt(k).c_str();
                if (key.size() <= name.size() || key[name.size()] != ':') continue;
                q.attributes.push_back({upper, key.substr(name.size() + 1)});
            }
            q.attributes.push_back({name, "absent"});
        }
    }
    return q;
}

// Asks the store on the device that booted last and the plain implementation everything,
// twice around each listing, and compares answers and the debug lines of each call.
void expectSameAsPlain() {
    android::host::LogCapture captured;
    FeatureConfigStore store;
    PlainStore plain(store);
    Questions q = questionsFor(store);
    auto sameLog = [&](const Lines& messages, const std::string& what) {
        Lines expected;
        for (const std::string& m : messages) expected.push_back("D/_F_FeatureConfigStore: " + m);
        EXPECT_EQ(captured.lines(), expected) << what;
        captured.clear();
    };
    captured.clear();
    for (int round = 0; round < 3; ++round) {
        Lines log;
        EXPECT_EQ(store.getAllFenkFeature(), plain.listing(&log)) << "listing " << round;
        sameLog(log, "listing");
        // Between listings, a caller disables a feature itself: the next listing must skip it.
        if (round == 1 && q.features.size() > 4) {
            const std::string& name = q.features[4];
            AttributeMap attrs{String8()};
            attrs.add(String8((name + ":fenk-support").c_str()), String8("0"));
            AttributeMap out{String8()};
            {
                android::Mutex::Autolock lock(FeatureConfigStore::mMapLock);
                store.dealFeatureInfoFromMap(attrs, String8(name.c_str()), out);
            }
            Lines expected;
            plain.disable(name, &expected);
            sameLog(expected, "direct disable");
        }
        for (const std::string& name : q.features) {
            Lines expected;
            bool answer = plain.has(name, &expected);
            EXPECT_EQ(store.hasFenkFeature(name), answer) << name;
            sameLog(expected, name);
            FeatureConfigStore::Decision decision = store.decideSupport(name);
            EXPECT_EQ(decision.supported, answer) << name;
        }
        for (const auto& [feature, attribute] : q.attributes) {
            Lines expected;
            std::string answer = plain.attribute(feature, attribute, "<default>", &expected);
            EXPECT_EQ(store.getFenkFeatureAttribute(feature, attribute, "<default>"), answer)
                    << feature << " " << attribute;
            sameLog(expected, feature + " " + attribute);
            Layer from;
            EXPECT_EQ(store.decideAttribute(feature, attribute, &from), answer != "<default>")
                    << feature << " " << attribute;
        }
    }
}

TEST(Differential, FixtureTrees) {
    struct Tree {
        const char* dir;
        const char* props;  // inside the tree, or beside it
    };
    for (const Tree& t : {Tree{FENK_SOURCE_DIR "/examples/device", "device.props"},
                          Tree{FENK_SOURCE_DIR "/tools/tests/trees/layers", "../layers.props"}}) {
        SCOPED_TRACE(t.dir);
        android::host::HostDevice device(t.dir);  // read in place
        std::string error;
        ASSERT_TRUE(android::host::loadProperties(std::string(t.dir) + "/" + t.props, &error))
                << error;
        expectSameAsPlain();
    }
}

// Names that sort between a feature and its own keys ("cam" < "cam!" < "cam2" < "cam:x"),
// a section that the reader also lists as a key of another ("[a]" and "[a:b]"), long names,
// and support values of every kind, spread over the three layers at random.
// With nested set, some names hold ':' and nest in others ("a", "a:b", "a:b:c"), so that one
// feature's key is another's name or key.
std::string randomLayer(std::mt19937& random, bool nested) {
    static const std::vector<std::string> names = {
            "cam", "cam!", "cam2", "cam_hdr", "Cam.x", "a", "a:b", "a:b:c", "z",
            "\xc3\x9c" "ber_CAM", "AZaz@[`{", std::string(120, 'l'), std::string(130, 'm')};
    static const std::vector<std::string> supports = {"", "1", "0", "yes", "2", "none"};
    static const std::vector<std::string> attributes = {"max",  "Mode", "b", "b:c",
                                                        "x!",   "\xc3\x84rger",
                                                        "is_support_zygote"};
    std::string text;
    for (const std::string& name : names) {
        if (random() % 3 == 0 || (!nested && name.find(':') != std::string::npos)) continue;
        text += "[" + name + "]\n";
        const std::string& support = supports[random() % supports.size()];
        if (support != "none") text += "fenk-support = " + support + "\n";
        for (const std::string& a : attributes) {
            if (random() % 2 == 0) text += a + " = " + std::to_string(random() % 4) + "\n";
        }
    }
    return text;
}

TEST(Differential, GeneratedDevices) {
    std::mt19937 random(20261220);
    for (int device = 0; device < 60; ++device) {
        SCOPED_TRACE("device " + std::to_string(device));
        android::host::HostDevice d;
        d.boot({{"ro.fenk.xgm.activate", "true"}, {"ro.xgm.config.fenkdir", "/x"}});
        // Each layer is present, absent, or refused by the reader, at random.
        const char* paths[] = {"/vendor/etc/fenk_config.ini", "/oem/etc/fenk_config.ini",
                               "/x/feature_config/fenk_config.ini"};
        for (const char* path : paths) {
            switch (random() % 5) {
                case 0: break;
                case 1: d.write(path, "[broken]\nno equals sign here\n"); break;
                default: d.write(path, randomLayer(random, device % 2 == 1)); break;
            }
        }
        expectSameAsPlain();
    }
}

}  // namespace
