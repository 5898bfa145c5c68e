// Aligned columns: every column but the last padded to its widest cell and two blanks, trailing
// blanks dropped, and the width told is the longest line's, whether the table is held whole or
// made a row at a time.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/Columns.h"

namespace fenkconfig {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(Columns, PadAllButTheLastAndDropTrailingBlanks) {
    const struct {
        const char* what;
        Rows rows;
        std::string printed;
        size_t width;
    } cases[] = {
            {"widest cell, last column unpadded", {{"a", "bb", "c"}, {"aaa", "b", ""}}, "a    bb  c\naaa  b\n", 10},
            {"a last cell that ends in blanks", {{"x", "y  "}, {"xx", "z"}}, "x   y\nxx  z\n", 5},
            {"one column", {{"abc"}, {""}}, "abc\n\n", 3},
            {"rows of other lengths", {{"a", "b", "c"}, {"dddd"}}, "a  b  c\ndddd\n", 7},
            {"no rows", {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        printColumns(c.rows, "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(columnsWidth(c.rows), c.width);

        RowSource made = {c.rows.size(), [&c](size_t row, std::vector<std::string_view>* cells) {
                              cells->assign(c.rows[row].begin(), c.rows[row].end());
                          }};
        std::vector<size_t> widths = columnWidths(made);
        testing::internal::CaptureStdout();
        printColumns(made, widths, "  ");
        std::string indented;
        for (size_t at = 0; at < c.printed.size();) {
            size_t end = c.printed.find('\n', at);
            std::string line = c.printed.substr(at, end - at);
            indented += (line.empty() ? "" : "  " + line) + "\n";
            at = end + 1;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), indented);
        EXPECT_EQ(columnsWidth(made, widths), c.width);
    }
}

}  // namespace
}  // namespace fenkconfig
