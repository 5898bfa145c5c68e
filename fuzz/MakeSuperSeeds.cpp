// Writes the super image seeds of the fuzz target into a folder: small ones, so that the
// fuzzer takes them whole, with the files given as partitions:
//   fenk_super_seeds FOLDER FILE...

#include <cstdio>
#include <string>
#include <vector>

#include <android-base/file.h>

#include "SuperImageWriter.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s FOLDER FILE...\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        std::string bytes;
        if (!android::base::ReadFileToString(argv[i], &bytes)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        files.push_back(bytes);
    }
    // Two slots, each file a partition of slot a and of slot b.
    std::vector<fenktest::LpContent> contents;
    for (size_t i = 0; i < files.size(); ++i) {
        for (uint32_t slot = 0; slot < 2; ++slot) {
            contents.push_back({"part" + std::to_string(i) + (slot == 0 ? "_a" : "_b"), slot, files[i]});
        }
    }
    fenktest::SuperLayout slots = fenktest::layOut({"main_a", "main_b"}, contents, 4096, 4096);
    // One slot, version 10.2, one partition of a linear and a zero extent.
    fenktest::SuperLayout single = fenktest::layOut({"default"}, {{"system", 0, files[0]}}, 4096, 4096);
    single.slots = 1;
    single.minor = 2;
    single.partitions[0].extentCount = 2;
    single.extents.push_back({8, 1, 0});
    bool written = android::base::WriteStringToFile(fenktest::superImageOf(slots), folder + "/slots.super") &&
                   android::base::WriteStringToFile(fenktest::superImageOf(single), folder + "/single.super");
    if (!written) fprintf(stderr, "%s: cannot write into %s\n", argv[0], folder.c_str());
    return written ? 0 : 1;
}
