// What "/A" shows on the terminal, read back through a terminal emulator.
#include <filesystem>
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

TEST(CreateListingScreen, ActionOutputFileProgressAndClosingRows) {
    const TempDir dir;
    BbsTree tree(dir.file("bbs"));
    tree.addArea("Screen Area", "SCREEN");
    tree.addEntry(1, EntryBytes().name("FIRST.TXT").date("01/02/95").description("first"));
    // The last record gets no entry, but its blank-led name is still shown.
    tree.addEntry(1, EntryBytes().storedName(" OLD    .TXT").date("01/02/95").description("old"));
    ASSERT_TRUE(tree.write());
    const std::string program =
        copyProgram(dir.path(), ConfigBytes::configured().outputName("list"));

    TerminalRun run(program, {"/A", "01"}, tree.root());
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(), 0) << run.screenText();

    EXPECT_EQ(run.rowText(4), "Action            : Create File Listing...");
    expectPieces(run, 4, {{1, "Action            : ", 3}, {21, "Create File Listing...", 14}});
    // The output name is upper-cased for the screen only; the area text stays as typed.
    EXPECT_EQ(run.rowText(5), "Output File       : LIST.01");
    expectPieces(run, 5, {{1, "Output File       : ", 3}, {21, "LIST.01", 14}});
    EXPECT_EQ(run.rowText(7), "File              :  OLD    .TXT");
    expectPieces(run, 7, {{1, "File              : ", 3}, {21, " OLD    .TXT", 12}});
    EXPECT_EQ(run.rowText(13), "               Thank You for using Vexlin! v1.3");
    expectPieces(run, 13, {{1, "               Thank You for using Vexlin! v1.3", 3}});
    for (const int row : {6, 8, 9, 10, 11, 12, 14}) {
        EXPECT_EQ(run.rowText(row), "") << "row " << row;
    }
    EXPECT_TRUE(run.cursorVisible());
    EXPECT_TRUE(std::filesystem::exists(tree.listingFile("list.01")));
}

TEST(CreateListingScreen, AHeaderFileCutAtItsLimitIsNamedOnTheMessageRow) {
    const TempDir dir;
    BbsTree tree(dir.file("bbs"));
    tree.addArea("Screen Area", "SCREEN");
    tree.addEntry(1, EntryBytes().name("FIRST.TXT").date("01/02/95").description("first"));
    ASSERT_TRUE(tree.write());
    // A header file of 16 MiB and a line more: the listing gets the 16 MiB and no more.
    std::string header;
    while (header.size() < (16u << 20)) {
        header += "0123456789ABCD\r\n";
    }
    const std::size_t copiedBytes = header.size();
    header += "LAST LINE\r\n";
    writeFile(tree.root() + "/HEADER.TXT", header);
    const std::string program = copyProgram(
        dir.path(), ConfigBytes::configured().outputName("list").externalHeader(1).headerFileName(
                        "HEADER.TXT"));

    const std::string note = "Header File HEADER.TXT - only its first 16 MiB were copied";
    // "/A" writes the header into a new listing, "/U" into the listing it sorts.
    const std::vector<std::vector<std::string>> commands = {{"/A", "01"},
                                                            {"/U", "01", "FIRST.TXT"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        TerminalRun run(program, command, tree.root());
        ASSERT_TRUE(run.started());
        ASSERT_EQ(run.waitForExit(), 0) << run.screenText();
        EXPECT_EQ(run.rowText(8), note) << run.screenText();
        expectPieces(run, 8,
                     {{1, "Header File ", 3},
                      {13, "HEADER.TXT ", 11},
                      {24, "- ", 15},
                      {26, "only its first 16 MiB were copied", 3}});
        EXPECT_EQ(run.bellCount(), 0);
        EXPECT_EQ(run.rowText(13), "               Thank You for using Vexlin! v1.3");
        const std::string listing = readFile(tree.listingFile("list.01"));
        EXPECT_TRUE(listing.compare(0, copiedBytes, header, 0, copiedBytes) == 0);
        EXPECT_EQ(listing.find("LAST LINE"), std::string::npos);
        EXPECT_NE(listing.find("FIRST   .TXT", copiedBytes), std::string::npos)
            << listing.substr(copiedBytes);
    }
}

} // namespace
} // namespace vexlin
