#pragma once

// Checks configuration files before they ship: each file alone, and the files of one device
// tree across its layers.

#include <string>
#include <vector>

namespace fenkconfig {

// One kind of finding.
struct LintRule {
    const char* id;
    const char* description;  // one sentence
};

// Returns every kind of finding, in a fixed order.
const std::vector<LintRule>& lintRules();

// A line of a file, as findings name it.
struct LintPlace {
    std::string file;  // as the file was named to lint
    int line;          // 0 when none applies
};

struct LintFinding {
    std::string file;  // as the file was named to lint
    int line;          // 0 when none applies
    bool error;        // false for a warning
    const char* rule;  // a LintRule id
    std::string message;  // escaped: file data cannot drive a terminal
    std::vector<LintPlace> related;  // the lines of other files that the finding is about
};

// A file to lint: where it is read, how findings name it, and for a tree its layer.
struct LintFile {
    std::string path;
    std::string shown;
    const char* layer = nullptr;  // "base", "overlay" or "xgm"; nullptr for a file alone
    // Read only for what it says of the other files: its findings are left out, but for those
    // across layers that relate it to a file that is not.
    bool context = false;
};

struct LintResult {
    std::vector<LintFinding> findings;  // file by file in the order given, each by line
    bool trouble = false;               // a file could not be read
};

// Lints each file, then the files with a layer against each other: what an overlay or xgm file
// names that no base file holds but a near name does, a feature that a higher layer lists
// without fenk-support and so enables where a lower layer disables it, and what a higher layer
// changes of a feature that a base file publishes for the zygote.
LintResult lint(const std::vector<LintFile>& files);

// Returns the exit status: 2 when a file could not be read, 1 on an error (with
// warningsAreErrors, on a warning too), else 0.
int lintStatus(const LintResult& result, bool warningsAreErrors);

// Prints every finding as FILE:LINE: error|warning: message on stdout (FILE: ... when no line
// applies).
void printLintText(const LintResult& result);

// Lints the files by their paths and prints the findings as text. Returns lintStatus, warnings
// not counted.
int lintFiles(const std::vector<std::string>& files);

}  // namespace fenkconfig
