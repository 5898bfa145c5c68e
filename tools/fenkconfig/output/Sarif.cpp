#include "output/Sarif.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ToolVersion.h"
#include "output/Json.h"

namespace fenkconfig {

namespace {

// RFC 3986: unreserved characters and '/' stand as they are.
std::string uriReference(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// A relative path is a relative reference; an absolute one is no URI reference on its own (the
// validators read it as a reference that a base cannot combine with), so it is a file:// URI,
// without the ".." that a link before it would give another meaning elsewhere.
std::string artifactUri(const std::string& path) {
    if (path[0] != '/') return uriReference(path);
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return "file://" + uriReference(error ? std::filesystem::path(path).lexically_normal().string()
                                          : resolved.string());
}

Json physicalLocation(const SarifLocation& where) {
    Json physical = {{"artifactLocation", {{"uri", artifactUri(where.file)}}}};
    if (where.line > 0) physical["region"] = {{"startLine", where.line}};
    return {{"physicalLocation", physical}};
}

}  // namespace

std::string sarifText(const std::vector<SarifRule>& rules, const std::vector<SarifResult>& results) {
    Json ruleList = Json::array();
    for (const SarifRule& rule : rules) {
        ruleList.push_back({{"id", rule.id}, {"shortDescription", {{"text", rule.description}}}});
    }
    Json resultList = Json::array();
    for (const SarifResult& result : results) {
        Json entry = {{"ruleId", result.ruleId},
                      {"level", result.error ? "error" : "warning"},
                      {"message", {{"text", result.message}}}};
        for (size_t i = 0; i < rules.size(); ++i) {
            if (rules[i].id == result.ruleId) entry["ruleIndex"] = i;
        }
        if (!result.location.file.empty()) entry["locations"] = Json::array({physicalLocation(result.location)});
        for (const SarifLocation& where : result.related) {
            if (!where.file.empty()) entry["relatedLocations"].push_back(physicalLocation(where));
        }
        if (!result.variants.empty()) entry["properties"] = {{"variants", result.variants}};
        resultList.push_back(entry);
    }
    Json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                {"version", "2.1.0"},
                {"runs", Json::array({{{"tool",
                                        {{"driver",
                                          {{"name", "fenkconfig"},
                                           {"version", std::string(kToolVersion)},
                                           {"rules", ruleList}}}}},
                                       {"results", resultList}}})}};
    return jsonText(log);
}

}  // namespace fenkconfig
