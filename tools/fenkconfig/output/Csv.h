#pragma once

// Rows of comma-separated values, as RFC 4180 writes them.

#include <string>
#include <vector>

namespace fenkconfig {

// Returns field as RFC 4180 writes it: quoted, with quotes doubled, when it needs to be.
std::string csvField(const std::string& field);

// Writes fields to stdout as one CRLF-ended row. The data stays exact for a program to read; on
// a terminal, which no program reads, controls are escaped as the text forms' are.
void printCsvRow(const std::vector<std::string>& fields);

}  // namespace fenkconfig
