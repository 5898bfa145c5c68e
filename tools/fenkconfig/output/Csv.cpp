/*
 * Quotes fields where CSV needs it and writes each row to stdout in one call.
 */
#include "output/Csv.h"

#include <unistd.h>

#include <cstdio>

#include "output/Text.h"

namespace fenkconfig {

std::string csvField(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string out = "\"";
    for (char c : field) {
        // A quote inside becomes two: a"b is written "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void printCsvRow(const std::vector<std::string>& fields) {
    static const bool terminal = isatty(STDOUT_FILENO);
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        // Escaping comes first, so that the quoting judges the text actually printed.
        line += csvField(terminal ? escaped(fields[i]) : fields[i]);
    }
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace fenkconfig
