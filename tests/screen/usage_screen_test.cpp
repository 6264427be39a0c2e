// Where the usage screen stands and where it leaves the cursor, read back through a terminal
// emulator: the shell's prompt comes after the cursor, so it must never land inside the text.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

TEST(UsageScreen, CursorEndsOnRow21OrBelowTheLastUsageLine) {
    struct Case {
        std::vector<std::string> arguments;
        int firstRow; // where "Syntax Error!" stands
        int cursorRow;
        std::string_view trace;
    };
    const Case cases[] = {
        // The dispatch rejects the keyword before any command row is written.
        {{"/X", "1"}, 3, 21, "rejected by the dispatch"},
        // "/N" writes its action rows 4 and 5 and moves to row 8 before it reads the date; the
        // usage then fills rows 8 to 24, and the cursor goes below it, not back into it.
        {{"/N", "2", "1/5/26"}, 8, 25, "date rejected after the action rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        const TempDir dir;
        BbsTree tree(dir.file("bbs"));
        tree.addArea("One", "ONE");
        tree.addArea("Two", "TWO");
        ASSERT_TRUE(tree.write());
        writeFile(tree.listingFile("LIST.2"), "old listing\r\n");
        const std::string program = copyProgram(dir.path(), ConfigBytes::configured());

        TerminalRun run(program, c.arguments, tree.root());
        ASSERT_TRUE(run.started());
        ASSERT_EQ(run.waitForExit(), 99) << run.screenText();

        EXPECT_EQ(run.rowText(c.firstRow), "Syntax Error!") << run.screenText();
        EXPECT_EQ(run.rowText(c.firstRow + 16), "To configure VEXLIN options") << run.screenText();
        EXPECT_EQ(run.cursorRow(), c.cursorRow);
        EXPECT_EQ(run.cursorColumn(), 1);
        EXPECT_TRUE(run.cursorVisible());
        for (int row = c.firstRow + 17; row <= TerminalRun::rows; ++row) {
            EXPECT_EQ(run.rowText(row), "") << "row " << row;
        }
    }
}

} // namespace
} // namespace vexlin
