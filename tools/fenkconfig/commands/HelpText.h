#pragma once

// The prose of --help around its Commands and Options blocks, which the command and option
// tables give. The manual page and the bash completion are made from --help.

namespace fenkconfig {

// The usage line and what the tool does.
extern const char kHelpHead[];

// Everything after the Options block: the variants, the output forms, the environment, the
// exit statuses.
extern const char kHelpNotes[];

}  // namespace fenkconfig
