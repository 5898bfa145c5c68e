#pragma once

// The tool's exit statuses beyond 0 and a command's own 1 (false, findings).

namespace fenkconfig {

// The exit status for usage or input trouble, and for a store that could not be evaluated.
constexpr int kTroubleStatus = 2;

}  // namespace fenkconfig
