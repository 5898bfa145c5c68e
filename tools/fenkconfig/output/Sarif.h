#pragma once

// SARIF 2.1.0, the form that CI code-scanning services read findings in.

#include <string>
#include <vector>

namespace fenkconfig {

struct SarifRule {
    std::string id;
    std::string description;
};

struct SarifResult {
    std::string ruleId;  // one of the rules' ids
    bool error;          // level "error", else "warning"
    std::string message;
    std::string file;  // "" when the finding names no file
    int line;          // 0 when it names no line
};

// Returns one SARIF log with one run of fenkconfig: the rules, and each result with its level,
// message and location; a file becomes a URI reference, percent-encoded where it must be.
std::string sarifText(const std::vector<SarifRule>& rules, const std::vector<SarifResult>& results);

}  // namespace fenkconfig
