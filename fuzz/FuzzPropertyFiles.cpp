// libFuzzer target: the input becomes a property file of a device tree and is read as the
// tool reads one (fuzz/ReaderHarness.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "ReaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fenkfuzz::ReaderRoot* root = new fenkfuzz::ReaderRoot;  // one tree for the whole run
    fenkfuzz::runPropertyInput(*root, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
