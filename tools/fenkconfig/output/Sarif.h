#pragma once

// SARIF 2.1.0, the form that CI code-scanning services read findings in.

#include <string>
#include <vector>

namespace fenkconfig {

struct SarifRule {
    std::string id;
    std::string description;
};

struct SarifLocation {
    std::string file;  // "" when it names no file
    int line;          // 0 when it names no line
};

struct SarifResult {
    std::string ruleId;  // one of the rules' ids
    bool error;          // level "error", else "warning"
    std::string message;
    SarifLocation location;
    std::vector<SarifLocation> related;  // other places the finding is about
    std::vector<std::string> variants;   // the variants it was found in; none when no variant applies
};

// Returns one SARIF log with one run of fenkconfig: the rules, and each result with its level,
// message, location, related locations and variants. A file becomes a URI: file:// for an
// absolute path, else a relative reference, percent-encoded where it must be.
std::string sarifText(const std::vector<SarifRule>& rules, const std::vector<SarifResult>& results);

}  // namespace fenkconfig
