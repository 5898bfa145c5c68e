// Property files given as pipes, read once by the tool's first process for every child after it.

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readers/PipesReadAhead.h"

namespace {

using android::host::PropertyFiles;

// "name=value|name=value" in the order of first assignment.
std::string listed(const PropertyFiles& files) {
    std::string out;
    for (const auto& property : files.properties()) {
        out += (out.empty() ? "" : "|") + property.name + "=" + property.value;
    }
    return out;
}

// A pipe read ahead is read whole by every reader after, as a forked child's is, though the pipe
// itself is empty once read. A path that is no pipe is left to the reader.
TEST(PipesReadAhead, APipeReadAheadIsReadAgainFromWhatWasRead) {
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    const std::string text = "[a]: [1]\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(ends[1], text.data(), text.size()));
    close(ends[1]);
    std::string pipe = "/proc/self/fd/" + std::to_string(ends[0]);
    fenkconfig::readPipesAhead({pipe, "/nosuch/file"});
    for (int reader = 0; reader < 2; ++reader) {
        PropertyFiles files;
        std::string error;
        EXPECT_TRUE(fenkconfig::readPropertyFile(pipe, "--props", &files, &error)) << error;
        EXPECT_EQ("a=1", listed(files));
        EXPECT_EQ(std::vector<std::string>{pipe}, files.files());
    }
    close(ends[0]);
}

}  // namespace
