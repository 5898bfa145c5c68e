// Every input that the fuzz target once broke, run again the way the target runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../fuzz/LoadHarness.h"

namespace {

std::filesystem::path regressions() {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "regressions";
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(FuzzRegression, EveryKeptInputLoadsAndAnswers) {
    ASSERT_TRUE(std::filesystem::is_directory(regressions())) << regressions();
    fenkfuzz::Device device;
    for (const auto& entry : std::filesystem::directory_iterator(regressions())) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
        SCOPED_TRACE(entry.path().filename().string());
        fenkfuzz::runOneInput(device, read(entry.path()));
    }
}
