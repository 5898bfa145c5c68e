#pragma once

// One evaluation in a process of its own. The library keeps process-wide state (the shared
// instance, the OEM overlay path once detected) and the load writes ro. properties, which are
// write-once; a forked child starts from this process's untouched state and takes its own
// with it when it ends.

#include <functional>
#include <string>
#include <vector>

#include "Options.h"

namespace fenkconfig {

// What a child sends back: records of byte strings, exactly as the child made them.
using Record = std::vector<std::string>;
using Records = std::vector<Record>;

// Returns a bool as a field, "1" or "0", and the bool that a field holds.
const char* field(bool value);
bool isSet(const std::string& field);

// Fills *out; returns false with *error, one line, when it cannot.
using ChildWork = std::function<bool(Records* out, std::string* error)>;

// Forks a child that sets up the device from options and runs work. With -v and a label,
// first says on stderr which evaluation follows, as "fenkconfig: LABEL", since the child's
// log comes next.
// Returns true with the records of the work; false with *error, one line, when the set-up or
// the work failed or the child did not end normally.
bool runInChild(const Options& options, const std::string& label, const ChildWork& work,
                Records* out, std::string* error);

}  // namespace fenkconfig
