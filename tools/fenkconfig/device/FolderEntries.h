#pragma once

// Entries of an image written into the folder that a partition's lookups read, by the process
// that asked for them.

#include <string>

#include "device/Messages.h"

namespace fenkconfig {

// Puts entry, found at path (plain names joined by '/', its parent already put there) into
// folder: a directory as an empty directory, a link as a link with the same target, a file
// with its bytes, and a device node, FIFO or socket as a FIFO standing in for it, which the
// readers refuse as they refuse one in a tree. A file of more than kMaxFileBytes, sent without
// its bytes, stands in as a hole of its size, so that its size tells the readers to refuse it.
// Only folder is written, through descriptors and never through a link; an entry that another
// process put there first is kept. Returns true when done or when entry is none; false with
// *error, one line, when it cannot be written or the run's folder limit would be passed.
bool putEntry(const std::string& folder, const std::string& path, const EntryAnswer& entry, std::string* error);

// Notes in absent, a folder of its own, that the image holds nothing at path, for every process
// of the run. Best effort: a path too long to note, or a note that would pass the run's folder
// limit, is not noted, and is asked for again.
void noteAbsent(const std::string& absent, const std::string& path);

// Returns true when noteAbsent has noted path in absent, in any process of the run.
bool isNotedAbsent(const std::string& absent, const std::string& path);

}  // namespace fenkconfig
