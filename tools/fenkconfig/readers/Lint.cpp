// Each finding names something the load would drop, change or fail to publish
// without saying so.

#include "readers/Lint.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include <FeatureConfigNames.h>
#include <cutils/properties.h>
#include <hostplatform/HostPlatform.h>

#include "readers/IniLines.h"
#include "readers/ReaderErrors.h"
#include "output/Text.h"

namespace fenkconfig {

namespace {

using android::kPublishedPropertyPrefix;

struct Finding {
    int line;  // 0 when none applies
    bool error;
    std::string message;
};

struct Places {
    std::map<std::string, int> first;  // section or full key: where the reader first saw it
    std::map<std::string, int> last;   // and where it last did, whose value wins
};

std::string quoted(const std::string& text) { return "'" + escaped(text) + "'"; }

void checkLines(const std::vector<IniLine>& lines, Places* places, std::vector<Finding>* out) {
    for (const IniLine& line : lines) {
        std::string entry = line.isSection ? line.section : line.section + ":" + line.key;
        if (!line.isSection && line.beforeAnySection) {
            out->push_back({line.number, true,
                            "key " + quoted(line.key) + " comes before any section; the load ignores it"});
            continue;
        }
        auto seen = places->first.find(entry);
        if (seen != places->first.end()) {
            std::string at = " given again (first at line " + std::to_string(seen->second) + ")";
            out->push_back({line.number, false,
                            line.isSection ? "section [" + escaped(line.section) + "]" + at +
                                                     "; its keys add to the earlier ones"
                                           : "key " + quoted(line.key) + " of [" +
                                                     escaped(line.section) + "]" + at +
                                                     "; this later value wins"});
        } else {
            places->first[entry] = line.number;
        }
        places->last[entry] = line.number;
        if (line.isSection && line.section.find(':') != std::string::npos) {
            out->push_back({line.number, true,
                            "section [" + escaped(line.section) +
                                    "] has ':' in its name; the load does not take it as a feature"});
        }
    }
}

int lineOf(const Places& places, const std::string& entry) {
    auto it = places.last.find(entry);
    return it != places.last.end() ? it->second : 0;
}

std::string valueOf(dictionary* dict, const char* key) {
    const char* value = iniparser_getstring(dict, key, nullptr);
    return value != nullptr ? value : "";  // a "[a:b]" line is a key without a value
}

// What publishing the attributes of a zygote feature would run into.
void checkZygote(dictionary* dict, const std::string& feature, const std::vector<const char*>& keys,
                 const Places& places, std::vector<Finding>* out) {
    std::string flag = kPublishedPropertyPrefix + feature;
    if (!android::host::isLegalPropertyName(flag)) {
        out->push_back({lineOf(places, feature), true,
                        "[" + escaped(feature) + "] is a zygote feature, but " + quoted(flag) +
                                " is no legal property name; it cannot be published"});
    }
    for (const char* key : keys) {
        std::string property = kPublishedPropertyPrefix + std::string(key);
        std::string value = valueOf(dict, key);
        if (!android::host::isLegalPropertyName(property)) {
            out->push_back({lineOf(places, key), true,
                            quoted(property) + " of zygote feature [" + escaped(feature) +
                                    "] is no legal property name; it cannot be published"});
        } else if (value.size() >= PROPERTY_VALUE_MAX) {
            out->push_back({lineOf(places, key), false,
                            "value of " + quoted(property) + " is " + std::to_string(value.size()) +
                                    " bytes; property_get gives readers only the first " +
                                    std::to_string(PROPERTY_VALUE_MAX - 1)});
        }
    }
}

void checkValues(dictionary* dict, const Places& places, std::vector<Finding>* out) {
    int sections = iniparser_getnsec(dict);
    for (int i = 0; i < sections; ++i) {
        const char* name = iniparser_getsecname(dict, i);
        if (name == nullptr) continue;
        std::string feature = name;
        int count = std::max(iniparser_getsecnkeys(dict, name), 0);
        std::vector<const char*> keys(static_cast<size_t>(count) + 1, nullptr);
        iniparser_getseckeys(dict, name, keys.data());
        keys.resize(static_cast<size_t>(count));
        keys.erase(std::remove(keys.begin(), keys.end(), nullptr), keys.end());

        std::string supportKey = feature + ":" + android::kSupportAttribute;
        if (iniparser_find_entry(dict, supportKey.c_str())) {
            std::string support = valueOf(dict, supportKey.c_str());
            if (support != "0" && support != "1") {
                out->push_back({lineOf(places, supportKey), true,
                                std::string(android::kSupportAttribute) + " of [" +
                                        escaped(feature) + "] is " + quoted(support) +
                                        "; the load turns anything but '0' or '1' into '1'"});
            }
        }
        if (valueOf(dict, (feature + ":" + android::kZygoteAttribute).c_str()) == "1") {
            checkZygote(dict, feature, keys, places, out);
        }
    }
}

std::vector<Finding> lintFile(const std::string& file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return {{0, true, std::string("cannot read: ") + strerror(errno)}};
    // The reader would wait on a pipe and never end on a device such as /dev/zero.
    if (!S_ISREG(st.st_mode)) return {{0, true, "not a regular file"}};
    if (st.st_size > android::host::kMaxConfigFileSize) {
        return {{0, true, std::to_string(st.st_size) + " bytes, more than the " +
                                  std::to_string(android::host::kMaxConfigFileSize) +
                                  " read on the host; not read"}};
    }
    std::ifstream in(file);
    if (!in) return {{0, true, std::string("cannot read: ") + strerror(errno)}};

    std::vector<Finding> findings;
    Places places;
    checkLines(readIniLines(in), &places, &findings);
    std::vector<ReaderError> errors;
    dictionary* dict = loadWithErrors(file, &errors);
    for (const ReaderError& e : errors) findings.push_back({e.line, true, escaped(e.message)});
    if (dict != nullptr) {
        checkValues(dict, places, &findings);
        iniparser_freedict(dict);
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return findings;
}

}  // namespace

int lintFiles(const std::vector<std::string>& files) {
    bool anyError = false;
    for (const std::string& file : files) {
        for (const Finding& f : lintFile(file)) {
            std::string where = escaped(file) + (f.line > 0 ? ":" + std::to_string(f.line) : "");
            printf("%s: %s: %s\n", where.c_str(), f.error ? "error" : "warning", f.message.c_str());
            anyError = anyError || f.error;
        }
    }
    return anyError ? 1 : 0;
}

}  // namespace fenkconfig
