// libFuzzer target: the input becomes a configuration file and is linted
// (fuzz/ReaderHarness.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "ReaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fenkfuzz::ReaderRoot* root = new fenkfuzz::ReaderRoot;  // one directory for the whole run
    fenkfuzz::runLintInput(*root, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
