// Each finding names something the load would drop, change or fail to publish
// without saying so.

#include "readers/Lint.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include <FeatureConfigNames.h>
#include <android-base/file.h>
#include <android-base/strings.h>
#include <cutils/properties.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/ReaderLimits.h>

#include "ExitStatus.h"
#include "output/NearNames.h"
#include "output/Text.h"
#include "readers/IniLines.h"
#include "readers/ReaderErrors.h"

namespace fenkconfig {

namespace {

using android::kAttributeSeparator;
using android::kPublishedPropertyPrefix;
using android::kSupportAttribute;
using android::kZygoteAttribute;

// The checks pass these ids to Sink::add as plain strings and nothing here compares the two, so a
// renamed id has to change in both places. "unreadable" is also compared by name in
// dropContextFindings.
const std::vector<LintRule> kRules = {
        {"unreadable", "The file cannot be read, so the load cannot read it either."},
        {"byte-order-mark", "A UTF-8 byte-order mark, which the INI reader takes as part of the first line."},
        {"syntax", "The INI reader rejects a line."},
        {"key-before-section", "A key before any section, which the load ignores."},
        {"section-again", "A section given again, whose keys add to the earlier ones."},
        {"key-again", "A key given again in its section, whose later value wins."},
        {"colon-section", "A section with ':' in its name, which the load does not take as a feature."},
        {"support-value", "A fenk-support value other than 0 or 1, which the load turns into 1."},
        {"zygote-value", "An is_support_zygote value other than 0 or 1, which publishes nothing."},
        {"reserved-near-miss", "An attribute named like a reserved one, which the load does not take for it."},
        {"zygote-property-name", "A zygote feature's property name that the property service refuses."},
        {"zygote-value-length", "A zygote feature's value longer than property_get gives readers."},
        {"not-in-base", "A feature or attribute that an overlay or xgm file names and no base file holds, while a near name does."},
        {"enabled-by-omission", "A higher layer lists, without fenk-support, a feature that a lower one disables; the load makes it 1, which enables the feature."},
        {"zygote-published-below", "A higher layer changes a feature that a base file publishes for the zygote; the published property keeps the base value."},
};

constexpr char kByteOrderMark[] = "\xef\xbb\xbf";

// Sections and keys share the maps: a section under its name, a key under its full key, section
// and attribute joined. checkLines fills both maps, and the later checks find their line numbers
// through lineOf.
struct Places {
    std::map<std::string, int> first;  // section or full key: where the reader first saw it
    std::map<std::string, int> last;   // and where it last did, whose value wins
};

// What the reader made of one file, kept for the checks across layers.
struct Model {
    // Points into the vector given to lint(), which must outlive the models.
    const LintFile* file;
    Places places;
    // A section without keys still has an entry here, with an empty map, so the checks across
    // layers see the feature as listed. The map stays empty when the reader gives no dictionary.
    std::map<std::string, std::map<std::string, std::string>> features;  // feature: full key: value
};

struct Sink {
    const LintFile& file;
    std::vector<LintFinding>* out;
    void add(int line, bool error, const char* rule, const std::string& message,
             std::vector<LintPlace> related = {}) const {
        out->push_back({file.shown, line, error, rule, message, std::move(related)});
    }
};

// Names and values come from the file, and printLintText prints a message as it is, so they are
// escaped here while the message is built.
std::string quoted(const std::string& text) { return "'" + escaped(text) + "'"; }

void checkLines(const std::vector<IniLine>& lines, Places* places, const Sink& sink) {
    for (const IniLine& line : lines) {
        // The same full key that checkValues looks up in the dictionary, so a value found there
        // can be traced back to its line.
        std::string entry = line.isSection ? line.section : android::attributeKey(line.section, line.key);
        if (!line.isSection && line.beforeAnySection) {
            sink.add(line.number, true, "key-before-section",
                     "key " + quoted(line.key) + " comes before any section; the load ignores it");
            // Skipped before it is recorded: an ignored key must not count as the first place of
            // anything, nor give its line to a later finding.
            continue;
        }
        auto seen = places->first.find(entry);
        if (seen != places->first.end()) {
            std::string at = " given again (first at line " + std::to_string(seen->second) + ")";
            if (line.isSection) {
                sink.add(line.number, false, "section-again",
                         "section [" + escaped(line.section) + "]" + at + "; its keys add to the earlier ones");
            } else {
                sink.add(line.number, false, "key-again",
                         "key " + quoted(line.key) + " of [" + escaped(line.section) + "]" + at +
                                 "; this later value wins");
            }
        } else {
            places->first[entry] = line.number;
        }
        // Overwritten at each repeat, unlike first, because the last value wins and a finding
        // about the value should point at the line that set it.
        places->last[entry] = line.number;
        if (line.isSection && line.section.find(kAttributeSeparator) != std::string::npos) {
            // Made for each such line, so a repeated section with ':' gets this finding as well as
            // the one for the repeat.
            sink.add(line.number, true, "colon-section",
                     "section [" + escaped(line.section) +
                             "] has ':' in its name; the load does not take it as a feature");
        }
    }
}

// Gives 0 for an entry that the line scan did not record; the finding is then printed without a
// line number.
int lineOf(const Places& places, const std::string& entry) {
    auto it = places.last.find(entry);
    return it != places.last.end() ? it->second : 0;
}

std::string valueOf(dictionary* dict, const char* key) {
    const char* value = iniparser_getstring(dict, key, nullptr);
    return value != nullptr ? value : "";  // a "[a:b]" line is a key without a value
}

// What publishing the attributes of a zygote feature would run into.
void checkZygote(const std::string& feature, const std::map<std::string, std::string>& keys,
                 const Places& places, const Sink& sink) {
    // The feature is tested as a property name of its own, before and apart from the names made
    // from its keys.
    std::string flag = kPublishedPropertyPrefix + feature;
    if (!android::host::isLegalPropertyName(flag)) {
        sink.add(lineOf(places, feature), true, "zygote-property-name",
                 "[" + escaped(feature) + "] is a zygote feature, but " + quoted(flag) +
                         " is no legal property name; it cannot be published");
    }
    for (const auto& [key, value] : keys) {
        std::string property = kPublishedPropertyPrefix + key;
        if (!android::host::isLegalPropertyName(property)) {
            sink.add(lineOf(places, key), true, "zygote-property-name",
                     quoted(property) + " of zygote feature [" + escaped(feature) +
                             "] is no legal property name; it cannot be published");
        } else if (value.size() >= PROPERTY_VALUE_MAX) {
            // PROPERTY_VALUE_MAX is 92 and counts the closing NUL, so a value of 91 bytes passes
            // and one of 92 is reported.
            sink.add(lineOf(places, key), false, "zygote-value-length",
                     "value of " + quoted(property) + " is " + std::to_string(value.size()) +
                             " bytes; property_get gives readers only the first " +
                             std::to_string(PROPERTY_VALUE_MAX - 1));
        }
    }
}

// A reserved attribute is taken only by its exact name; a near one is most likely a typo of it.
void checkReservedNames(const std::string& feature, const std::map<std::string, std::string>& keys,
                        const Places& places, const Sink& sink) {
    const std::vector<std::string> reserved = {kSupportAttribute, kZygoteAttribute};
    for (const auto& entry : keys) {
        // A full key is the feature, one separator character and the attribute. For feature "cam"
        // and key "cam:zoom" the cut starts at 3 + 1 = 4 and leaves "zoom".
        std::string attribute = entry.first.substr(feature.size() + 1);
        // A key of a "[feature:name]" section, which has its own finding.
        if (attribute.find(kAttributeSeparator) != std::string::npos) continue;
        std::vector<std::string> near = nearestNames(attribute, reserved, 1);
        if (near.empty()) continue;
        sink.add(lineOf(places, entry.first), false, "reserved-near-miss",
                 "attribute " + quoted(attribute) + " of [" + escaped(feature) +
                         "] is not " + quoted(near[0]) + ", which the load gives a meaning to");
    }
}

// Copies each section with its keys and values from the dictionary into model->features, then
// checks the values of that section. The copy is what the checks across layers work on later, so
// it is made for every named section, whether or not it has a finding.
void checkValues(dictionary* dict, Model* model, const Sink& sink) {
    int sections = iniparser_getnsec(dict);
    for (int i = 0; i < sections; ++i) {
        const char* name = iniparser_getsecname(dict, i);
        if (name == nullptr) continue;
        std::string feature = name;
        // A negative count, which would become a huge size once cast, is taken as no keys.
        int count = std::max(iniparser_getsecnkeys(dict, name), 0);
        // The extra slot keeps the vector from being empty, so data() points at real storage even
        // for a section without keys.
        std::vector<const char*> keyNames(static_cast<size_t>(count) + 1, nullptr);
        iniparser_getseckeys(dict, name, keyNames.data());
        // operator[] makes the entry even when the section has no keys; checkEnabledByOmission
        // depends on that to see a feature that is listed and nothing more.
        std::map<std::string, std::string>& keys = model->features[feature];
        for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
            // The names belong to the dictionary, which lintFile frees after this call, so the
            // model keeps copies in strings and not the pointers.
            if (keyNames[k] != nullptr) keys[keyNames[k]] = valueOf(dict, keyNames[k]);
        }

        std::string supportKey = android::attributeKey(feature, kSupportAttribute);
        auto support = keys.find(supportKey);
        // A missing key is no finding here, since only the layers below can tell whether it
        // matters; checkEnabledByOmission looks at that. A key with an empty value is reported, as
        // it is neither "0" nor "1".
        if (support != keys.end() && support->second != "0" && support->second != "1") {
            sink.add(lineOf(model->places, supportKey), true, "support-value",
                     std::string(kSupportAttribute) + " of [" + escaped(feature) + "] is " +
                             quoted(support->second) + "; the load turns anything but '0' or '1' into '1'");
        }
        std::string zygoteKey = android::attributeKey(feature, kZygoteAttribute);
        auto zygote = keys.find(zygoteKey);
        if (zygote != keys.end() && zygote->second != "0" && zygote->second != "1") {
            sink.add(lineOf(model->places, zygoteKey), true, "zygote-value",
                     std::string(kZygoteAttribute) + " of [" + escaped(feature) + "] is " +
                             quoted(zygote->second) + "; only '1' publishes its attributes");
        }
        // Only the exact value "1" leads to the property checks. A value such as "yes" has its
        // finding above and publishes nothing, so its property names do not matter.
        if (zygote != keys.end() && zygote->second == "1") checkZygote(feature, keys, model->places, sink);
        checkReservedNames(feature, keys, model->places, sink);
    }
}

// Returns false with the finding made when the file cannot be read.
bool lintFile(const LintFile& file, Model* model, std::vector<LintFinding>* out) {
    Sink sink{file, out};
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes the type check below.
    if (stat(file.path.c_str(), &st) != 0) {
        sink.add(0, true, "unreadable", std::string("cannot read: ") + strerror(errno));
        return false;
    }
    // The reader would wait on a pipe and never end on a device such as /dev/zero.
    if (!S_ISREG(st.st_mode)) {
        sink.add(0, true, "unreadable", "not a regular file");
        return false;
    }
    // Tested before the file is read, so an oversized one is never pulled into memory. A file of
    // exactly the maximum size passes.
    if (st.st_size > android::host::kMaxConfigFileSize) {
        sink.add(0, true, "unreadable", android::host::oversizedConfigFile(st.st_size));
        return false;
    }
    std::string text;
    if (!android::base::ReadFileToString(file.path, &text)) {
        sink.add(0, true, "unreadable", std::string("cannot read: ") + strerror(errno));
        return false;
    }
    // out already holds the findings of the files before this one; begin marks where this file's
    // start, so that the sort at the end moves only these.
    size_t begin = out->size();
    // The mark is invisible in an editor and in a message, yet the reader takes it as text.
    bool marked = android::base::StartsWith(text, kByteOrderMark);
    // The line scan gets the text without the mark, so a "[cam]" on the first line is still
    // recorded as section "cam". loadWithErrors below opens the file by its path and so meets the
    // mark.
    std::istringstream in(marked ? text.substr(strlen(kByteOrderMark)) : text);
    checkLines(readIniLines(in), &model->places, sink);
    std::vector<ReaderError> errors;
    dictionary* dict = loadWithErrors(file.path, &errors);
    bool firstLineRejected = false;
    for (const ReaderError& e : errors) {
        if (marked && e.line == 1) {
            firstLineRejected = true;
        } else {
            sink.add(e.line, true, "syntax", escaped(e.message));
        }
    }
    if (marked) {
        sink.add(1, true, "byte-order-mark",
                 std::string("the file starts with a UTF-8 byte-order mark (EF BB BF), which the reader "
                             "takes as part of this line") +
                         (firstLineRejected ? ", so it rejects the line and none of the file loads"
                                            : ", so its first name is not what it shows") +
                         "; save the file without it");
    }
    // Without a dictionary there are no values to check and the model keeps no features, so the
    // file adds nothing to the checks across layers. The function still returns true, because the
    // file itself could be read.
    if (dict != nullptr) {
        checkValues(dict, model, sink);
        iniparser_freedict(dict);
    }
    // The line scan, the reader's errors and the value checks each added their findings in a pass
    // of their own; this brings them into line order. Being stable, it keeps findings on the same
    // line in the order they were made.
    std::stable_sort(out->begin() + static_cast<std::ptrdiff_t>(begin), out->end(),
                     [](const LintFinding& a, const LintFinding& b) { return a.line < b.line; });
    return true;
}

// A missing key is false for any value, so "not set to 0" must not be read as "set to 1".
bool isSet(const std::map<std::string, std::string>& keys, const std::string& key, const char* value) {
    auto it = keys.find(key);
    return it != keys.end() && it->second == value;
}

// An overlay or xgm file against every base file of the tree.
void checkAgainstBase(const Model& upper, const std::vector<const Model*>& bases,
                      std::vector<LintFinding>* out) {
    Sink sink{*upper.file, out};
    std::vector<std::string> baseFeatures;
    for (const Model* base : bases) {
        for (const auto& feature : base->features) baseFeatures.push_back(feature.first);
    }
    // binary_search needs the names sorted, and unique removes only neighbours that are equal, so
    // the sort comes first.
    std::sort(baseFeatures.begin(), baseFeatures.end());
    baseFeatures.erase(std::unique(baseFeatures.begin(), baseFeatures.end()), baseFeatures.end());
    for (const auto& [feature, keys] : upper.features) {
        if (!std::binary_search(baseFeatures.begin(), baseFeatures.end(), feature)) {
            std::vector<std::string> near = nearestNames(feature, baseFeatures);
            // A name that resembles nothing in the base files may be a new feature of this layer,
            // so it is reported only when a near name suggests a slip.
            if (!near.empty()) {
                sink.add(lineOf(upper.places, feature), false, "not-in-base",
                         "[" + escaped(feature) + "] is in no base file; nearest there: " + namesList(near));
            }
            // No base file holds the feature, so there are no attributes or published values to
            // compare it with.
            continue;
        }
        // Gathered from all base files that hold the feature: an attribute counts as known when
        // any one of them has it.
        std::vector<std::string> baseAttributes;
        for (const Model* base : bases) {
            auto held = base->features.find(feature);
            if (held == base->features.end()) continue;
            for (const auto& key : held->second) baseAttributes.push_back(key.first.substr(feature.size() + 1));
        }
        std::sort(baseAttributes.begin(), baseAttributes.end());
        baseAttributes.erase(std::unique(baseAttributes.begin(), baseAttributes.end()), baseAttributes.end());
        for (const auto& [key, value] : keys) {
            std::string attribute = key.substr(feature.size() + 1);
            // The two reserved attributes have a meaning in any layer, so they need no counterpart
            // in a base file.
            if (attribute == kSupportAttribute || attribute == kZygoteAttribute ||
                std::binary_search(baseAttributes.begin(), baseAttributes.end(), attribute)) {
                continue;
            }
            std::vector<std::string> near = nearestNames(attribute, baseAttributes);
            if (near.empty()) continue;
            sink.add(lineOf(upper.places, key), false, "not-in-base",
                     "attribute " + quoted(attribute) + " of [" + escaped(feature) +
                             "] is in no base file; nearest there: " + namesList(near));
        }
        // The base layer publishes first and ro. properties are written once.
        for (const Model* base : bases) {
            // Each base file is compared on its own, so a key that differs from two publishing
            // base files gets two findings, each naming its file.
            auto held = base->features.find(feature);
            if (held == base->features.end() ||
                !isSet(held->second, android::attributeKey(feature, kZygoteAttribute), "1")) {
                continue;
            }
            for (const auto& [key, value] : keys) {
                auto published = held->second.find(key);
                // A key that this base file lacks is not published by it, and an equal value
                // leaves no conflict. With is_support_zygote = 1 and zoom = 4 in the base and zoom
                // = 8 here, zoom is reported at its line here, with the base line as the related
                // place. Setting is_support_zygote to 0 here is reported in the same way.
                if (published == held->second.end() || published->second == value) continue;
                sink.add(lineOf(upper.places, key), false, "zygote-published-below",
                         quoted(key.substr(feature.size() + 1)) + " of [" + escaped(feature) +
                                 "] is " + quoted(value) + " here, but " + escaped(base->file->shown) +
                                 " publishes " + quoted(kPublishedPropertyPrefix + key) + " as " +
                                 quoted(published->second) +
                                 " first; ro. properties are written once, so the store and the "
                                 "property disagree",
                         {{base->file->shown, lineOf(base->places, key)}});
            }
        }
    }
}

// Where lower files disable the feature: "FILE:LINE", and their places.
struct Disablers {
    // shown and places grow together, one entry for each disabling file; shown goes into the
    // message, places into the finding's related places.
    std::vector<std::string> shown;
    std::vector<LintPlace> places;

    // Adds model's line when it holds feature with fenk-support 0; returns whether it holds it.
    bool add(const Model& model, const std::string& feature) {
        auto held = model.features.find(feature);
        if (held == model.features.end()) return false;
        std::string supportKey = android::attributeKey(feature, kSupportAttribute);
        // Only an explicit 0 disables. A file that holds the feature with another value or no
        // support key adds no place, yet the result is still true, which keeps the caller from
        // passing over it to the base files.
        if (isSet(held->second, supportKey, "0")) {
            int line = lineOf(model.places, supportKey);
            places.push_back({model.file->shown, line});
            shown.push_back(model.file->shown + ":" + std::to_string(line));
        }
        return true;
    }
};

// A feature without a support key is supported once loaded, whatever the layers below say: an
// overlay or xgm file that lists a feature only to change an attribute turns it on. Under an
// xgm file the overlay decides where it holds the feature, and the base files where it does not.
void checkEnabledByOmission(const Model& upper, const std::vector<const Model*>& overlays,
                            const std::vector<const Model*>& bases, std::vector<LintFinding>* out) {
    Sink sink{*upper.file, out};
    for (const auto& [feature, keys] : upper.features) {
        // Any written fenk-support ends the check, even a bad value, which has its own finding
        // from checkValues.
        if (keys.count(android::attributeKey(feature, kSupportAttribute)) != 0) continue;
        Disablers disablers;
        // An overlay is checked with an empty list, so its question goes straight to the base
        // files, as it does for an xgm file when there are no overlays.
        bool basesDecide = overlays.empty();
        for (const Model* overlay : overlays) {
            // One overlay without the feature is enough to bring in the base files. With overlay A
            // holding it at 0 and overlay B lacking it, the finding names A and also each base
            // file that disables it.
            if (!disablers.add(*overlay, feature)) basesDecide = true;
        }
        if (basesDecide) {
            for (const Model* base : bases) disablers.add(*base, feature);
        }
        // Nothing below turns the feature off, so leaving the key out changes nothing worth a
        // finding.
        if (disablers.places.empty()) continue;
        std::string listed = keys.empty() ? " is listed here with no key, so the load gives it fenk-support '1'"
                                          : " is listed here without fenk-support, which the load makes '1'";
        // The message reads only disablers.shown while places is moved into the finding, so the
        // order in which the arguments are evaluated does not matter.
        sink.add(lineOf(upper.places, feature), false, "enabled-by-omission",
                 "[" + escaped(feature) + "]" + listed + ": this file enables it where " +
                         namesList(disablers.shown, 3) +
                         (disablers.shown.size() == 1 ? " disables" : " disable") +
                         " it; write fenk-support = 0 to keep it off, or 1 if it is meant",
                 std::move(disablers.places));
    }
}

// A file read for context keeps only the findings across layers that name a file linted, and
// that it cannot be read.
void dropContextFindings(const std::vector<LintFile>& files, std::vector<LintFinding>* findings) {
    // Findings carry the shown name and not the LintFile, so the set is keyed by that name.
    std::set<std::string> context;
    for (const LintFile& file : files) {
        if (file.context) context.insert(file.shown);
    }
    auto linted = [&](const std::string& shown) { return context.count(shown) == 0; };
    // A finding made in a context overlay stays when one of its related places is in a linted base
    // file. One without related places goes, since none_of is true for an empty list.
    findings->erase(std::remove_if(findings->begin(), findings->end(),
                                   [&](const LintFinding& f) {
                                       // Without it the checks against the file could not run.
                                       return !linted(f.file) && strcmp(f.rule, "unreadable") != 0 &&
                                              std::none_of(f.related.begin(), f.related.end(),
                                                           [&](const LintPlace& p) { return linted(p.file); });
                                   }),
                    findings->end());
}

// layer is null for a file that belongs to no layer, and strcmp must not be given a null pointer.
bool inLayer(const Model& model, const char* layer) {
    return model.file->layer != nullptr && strcmp(model.file->layer, layer) == 0;
}

}  // namespace

const std::vector<LintRule>& lintRules() { return kRules; }

// Works in four steps whose order matters: each file is linted alone, which fills its model; the
// models are then compared across layers; findings that concern only context files are dropped;
// and the rest are sorted by file and line. Context files go through the first two steps like the
// others, because the comparison needs what they hold.
LintResult lint(const std::vector<LintFile>& files) {
    LintResult result;
    // Given its full size at once and never grown, so the pointers to its elements in bases and
    // overlays stay valid.
    std::vector<Model> models(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        models[i].file = &files[i];
        // One unreadable file does not stop the others. Its model stays empty and trouble is
        // remembered for lintStatus.
        if (!lintFile(files[i], &models[i], &result.findings)) result.trouble = true;
    }
    std::vector<const Model*> bases, overlays;
    for (const Model& model : models) {
        if (inLayer(model, "base")) bases.push_back(&model);
        if (inLayer(model, "overlay")) overlays.push_back(&model);
    }
    for (const Model& model : models) {
        // A base file has no layer below it, and a file without a layer cannot be placed above
        // another.
        if (model.file->layer == nullptr || inLayer(model, "base")) continue;
        // Names can only be compared when there is a base file. The next check runs regardless, as
        // an xgm file can be set against overlays alone.
        if (!bases.empty()) checkAgainstBase(model, bases, &result.findings);
        checkEnabledByOmission(model, inLayer(model, "xgm") ? overlays : std::vector<const Model*>(), bases,
                               &result.findings);
    }
    // Only now, after the layers are compared: whether a context file's finding stays depends on
    // the related places, which the checks across layers supply.
    dropContextFindings(files, &result.findings);
    // The findings across layers go with the other findings of their file, by line.
    std::stable_sort(result.findings.begin(), result.findings.end(),
                     [&](const LintFinding& a, const LintFinding& b) {
                         // Files rank by their position in the input and not by name; a name that
                         // is not found would come last.
                         auto order = [&](const std::string& shown) {
                             for (size_t i = 0; i < files.size(); ++i) {
                                 if (files[i].shown == shown) return i;
                             }
                             return files.size();
                         };
                         size_t x = order(a.file), y = order(b.file);
                         return x != y ? x < y : a.line < b.line;
                     });
    return result;
}

// Trouble outranks any finding, since the result is incomplete when a file could not be read.
// Otherwise one error gives 1, a warning does so only under warningsAreErrors, and no such finding
// gives 0.
int lintStatus(const LintResult& result, bool warningsAreErrors) {
    if (result.trouble) return kTroubleStatus;
    for (const LintFinding& f : result.findings) {
        if (f.error || warningsAreErrors) return 1;
    }
    return 0;
}

void printLintText(const LintResult& result) {
    for (const LintFinding& f : result.findings) {
        // The file name is escaped here because findings store it raw, while the message must
        // already be escaped by the check that built it.
        std::string where = escaped(f.file) + (f.line > 0 ? ":" + std::to_string(f.line) : "");
        printf("%s: %s: %s\n", where.c_str(), f.error ? "error" : "warning", f.message.c_str());
    }
}

// Lints files that have no place in a tree: the null layer keeps them out of the comparisons, so
// only the checks within each file run. Warnings are printed but do not change the status.
int lintFiles(const std::vector<std::string>& paths) {
    std::vector<LintFile> files;
    for (const std::string& path : paths) files.push_back({path, path, nullptr});
    LintResult result = lint(files);
    printLintText(result);
    return lintStatus(result, false);
}

}  // namespace fenkconfig
