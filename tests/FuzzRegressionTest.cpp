// Every input kept for the loader's fuzz target, run again the way the target runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../fuzz/LoadHarness.h"

namespace {

// The loader's inputs; those of the other targets are in folders below it.
std::filesystem::path regressions() {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "regressions";
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FuzzRegression, EveryKeptInputLoadsAndAnswers) {
    ASSERT_TRUE(std::filesystem::is_directory(regressions())) << regressions();
    fenkfuzz::Device device;
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(regressions())) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
        SCOPED_TRACE(entry.path().filename().string());
        fenkfuzz::runOneInput(device, read(entry.path()));
        ++inputs;
    }
    // A folder that lost its inputs would otherwise pass with nothing run.
    EXPECT_GT(inputs, 0u) << "no input in " << regressions();
}

}  // namespace
