// Writes a super image for the command-line tests, each FILE a partition of its own, those
// named NAME_b in slot b's group, the metadata kept for two slots:
//   fenk_make_super OUT NAME=FILE...

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <android-base/file.h>

#include "SuperImageWriter.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUT NAME=FILE...\n", argv[0]);
        return 2;
    }
    std::vector<fenktest::LpContent> contents;
    for (int i = 2; i < argc; ++i) {
        const char* eq = strchr(argv[i], '=');
        std::string bytes;
        if (eq == nullptr || !android::base::ReadFileToString(eq + 1, &bytes)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        std::string name(argv[i], static_cast<size_t>(eq - argv[i]));
        uint32_t group = name.size() > 2 && name.compare(name.size() - 2, 2, "_b") == 0 ? 1 : 0;
        contents.push_back({name, group, bytes});
    }
    fenktest::SuperLayout layout = fenktest::layOut({"main_a", "main_b"}, contents, 65536, 4096);
    if (!android::base::WriteStringToFile(fenktest::superImageOf(layout), argv[1])) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
