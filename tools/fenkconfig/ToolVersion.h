#pragma once

// The tool's version, as --version, SARIF and the report give it.

namespace fenkconfig {

// The version of this build, "1.0.0"; made from the project's VERSION file.
extern const char kToolVersion[];

}  // namespace fenkconfig
