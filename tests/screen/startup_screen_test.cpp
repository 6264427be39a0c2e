#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

/// Checks that every row not in usedRows is blank.
void expectOtherRowsBlank(const TerminalRun& run, const std::vector<int>& usedRows) {
    for (int row = 1; row <= TerminalRun::rows; ++row) {
        if (std::find(usedRows.begin(), usedRows.end(), row) == usedRows.end()) {
            EXPECT_EQ(run.rowText(row), "") << "row " << row;
        }
    }
}

/// The title line as every run shows it on row 1.
void expectTitle(const TerminalRun& run) {
    EXPECT_EQ(run.rowText(1), "Vexlin! v1.3");
    expectPieces(run, 1, {{1, "Vexlin! ", 14}, {9, "v1.3 ", 12}});
}

TEST(StartupScreen, NoArgumentShowsTitleAndUsageScreenFromRow4AndExits99) {
    const TempDir dir;
    TerminalRun run(VEXLIN_BINARY, {}, dir.path());
    ASSERT_TRUE(run.started());

    // The title stays up for a second and a half, long enough to look at the cursor meanwhile.
    ASSERT_TRUE(run.waitForText("Vexlin!")) << run.screenText();
    EXPECT_FALSE(run.cursorVisible()) << "the cursor is hidden while the program runs";

    ASSERT_EQ(run.waitForExit(), 99) << run.screenText();
    expectTitle(run);

    struct Line {
        int row;
        std::string_view text; // as written, trailing blanks included
        int color;
    };
    const Line lines[] = {
        {4, "Syntax Error! ", 12},
        {5, "Valid commands are:", 3},
        {7, "VEXLIN /A AREA#             ", 11},
        {8, "To create the listing for the specified area#", 3},
        {9, "VEXLIN /U AREA# FILENAME.EXT", 11},
        {10, "To add a new file to the listing of area#", 3},
        {11, "VEXLIN /N AREA# MM/DD/YY", 11},
        {12, "To add new files since MM/DD/YY to the listing", 3},
        {13, "VEXLIN /NT AREA# ", 11},
        {14, "To add new files since today to the listing", 3},
        {15, "VEXLIN /NS AREA# ", 11},
        {16, "To add new files since last execution to the listing", 3},
        {17, "VEXLIN /ND AREA# N#", 11},
        {18, "To add new files of the latest N# days", 3},
        {19, "VEXLIN SETUP", 11},
        {20, "To configure VEXLIN options", 3},
    };
    std::vector<int> usedRows = {1};
    for (const Line& line : lines) {
        SCOPED_TRACE(testing::Message() << "row " << line.row);
        const std::string_view trimmed = line.text.substr(0, line.text.find_last_not_of(' ') + 1);
        EXPECT_EQ(run.rowText(line.row), trimmed);
        expectPieces(run, line.row, {{1, line.text, line.color}});
        usedRows.push_back(line.row);
    }
    expectOtherRowsBlank(run, usedRows);

    EXPECT_EQ(run.cursorRow(), 21);
    EXPECT_EQ(run.cursorColumn(), 1);
    EXPECT_TRUE(run.cursorVisible());
    EXPECT_EQ(run.bellCount(), 1) << "one error beep";
}

TEST(StartupScreen, MissingRenegadeDatReportsOnRow8AndExits98) {
    const TempDir dir;
    TerminalRun run(VEXLIN_BINARY, {"/A", "1"}, dir.path());
    ASSERT_TRUE(run.started());

    ASSERT_EQ(run.waitForExit(), 98) << run.screenText();
    expectTitle(run);
    EXPECT_EQ(run.rowText(8), "Read Error - Cannot Find RENEGADE.DAT - Program Aborted");
    expectPieces(run, 8,
                 {{1, "Read Error ", 12},
                  {12, "- ", 15},
                  {14, "Cannot Find ", 3},
                  {26, "RENEGADE.DAT ", 11},
                  {39, "- ", 15},
                  {41, "Program Aborted", 3}});
    expectOtherRowsBlank(run, {1, 8});

    EXPECT_EQ(run.cursorRow(), 11);
    EXPECT_EQ(run.cursorColumn(), 1);
    EXPECT_TRUE(run.cursorVisible());
    EXPECT_EQ(run.bellCount(), 1) << "one error beep";
    // The clean-up finds no work directory to remove and must leave nothing behind.
    EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{});
}

} // namespace
} // namespace vexlin
