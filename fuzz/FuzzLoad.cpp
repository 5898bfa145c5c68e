// libFuzzer target: the input becomes a feature configuration file, loaded as
// each layer in turn and queried (fuzz/LoadHarness.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "LoadHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fenkfuzz::Device* device = new fenkfuzz::Device;  // one root for the whole run
    fenkfuzz::runOneInput(*device, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
