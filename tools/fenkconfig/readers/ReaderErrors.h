#pragma once

// The INI reader's own verdict on a file, with the lines it rejects.

#include <string>
#include <vector>

#include <iniparser.h>

namespace fenkconfig {

struct ReaderError {
    int line;  // 0 when the message names no line
    std::string message;
};

// Sends the reader's messages to stderr as it would, but naming the file in the tree that the
// store loads rather than the descriptor path it hands the reader, and escaped.
void printStoreReaderErrors();

// Loads path with the reader, collecting its error messages instead of letting it print them.
// Returns the dictionary (the caller frees it), or nullptr when the reader rejects the file.
dictionary* loadWithErrors(const std::string& path, std::vector<ReaderError>* errors);

}  // namespace fenkconfig
