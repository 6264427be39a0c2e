#include "setup/setup_screen.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "setup/setup_drawing.h"
#include "setup/setup_editor.h"
#include "support/fakes.h"
#include "support/program_copy.h"
#include "support/run_to_end.h"
#include "support/setup_blocks.h"

namespace vexlin {
namespace {

using namespace std::string_literals;

/// Settings that differ from the setup defaults in every field.
std::string earlierSettings() {
    return ConfigBytes::configured()
        .outputName("OLDLIST")
        .includeUploader(0)
        .externalHeader(1)
        .headerFileName("OLD.HDR")
        .color(1, "12")
        .color(7, "14")
        .bytes();
}

/// A run context on fakes whose block starts out with the earlier settings.
class SetupRun {
public:
    SetupRun() {
        const std::string earlier = earlierSettings();
        std::copy(earlier.begin(), earlier.end(), block.bytes.begin());
    }
    /// Runs the editing part of the setup on the typed keys (lines end with "\r").
    void edit(std::string_view keys) {
        fakes.console.queueKeys(keys);
        editSettings(context);
    }
    std::string blockBytes() const { return std::string(block.bytes.begin(), block.bytes.end()); }
    FakeConsole& console() { return fakes.console; }

    FakePlatform fakes;
    ConfigBlock block;
    RunContext context{fakes.platform(), block};
};

/// A text from a column of a row, every cell (blanks too) in one colour.
struct Piece {
    int column = 1;
    int row = 1;
    std::string_view text;
    int color = 0;
};

void expectPieces(const FakeConsole& console, const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(testing::Message() << "row " << piece.row << " column " << piece.column
                                        << " \"" << piece.text << "\"");
        const int length = static_cast<int>(piece.text.size());
        EXPECT_EQ(console.textAt(piece.column, piece.row, length), piece.text);
        for (int column = piece.column; column < piece.column + length; ++column) {
            EXPECT_EQ(console.colorAt(column, piece.row), piece.color) << "column " << column;
        }
    }
}

const std::string ruleLine(78, '\xC4');
const std::string entryLine =
    "VEXLIN  .EXE     25  01/01/80  Vexlin - The Best Vexliner around here ;-))";
const std::string uploaderLine = std::string(35, ' ') + "U\\L by QuiLLoN on 01/01/80";
const std::string promptLine = "Press the key of the item to change, or Q to Quit / ? for Help";

TEST(SetupScreen, FirstDrawingShowsTheDefaultsWhateverTheBlockHeldAndQStoresThem) {
    SetupRun run;
    run.edit("q");

    const std::vector<std::string> expectedRows = defaultSetupRows(ruleLine);
    for (int row = 1; row <= FakeConsole::rows; ++row) {
        EXPECT_EQ(run.console().rowText(row), expectedRows[static_cast<std::size_t>(row - 1)])
            << "row " << row;
    }
    EXPECT_EQ(run.blockBytes(), untouchedSetupBlock());

    // The title comes first, with its pause, and the cursor stays hidden while editing.
    ASSERT_FALSE(run.console().transcript().empty());
    EXPECT_EQ(run.console().transcript().front(), "clear");
    EXPECT_EQ(run.fakes.timing.waits(), std::vector<int>{1500});
    for (const std::string& operation : run.console().transcript()) {
        EXPECT_NE(operation, "showCursor");
    }
}

TEST(SetupScreen, PreviewAndMenuShowEachItemInItsColour) {
    SetupRun run;
    run.edit(typed({"1", "9\r", "2", "10\r", "3", "11\r", "4", "12\r", "5", "13\r", "6", "14\r",
                    "7", "15\r", "8", "1\r", "q"}));

    EXPECT_EQ(run.blockBytes().substr(162), "\x02"s + "09" + "\x02" + "10" + "\x02" + "11" +
                                                "\x02" + "12" + "\x02" + "13" + "\x02" + "14" +
                                                "\x02" + "15" + "\x02" + "01");
    expectPieces(run.console(),
                 {
                     {22, 2, "     - Actual Configuration -", 14},
                     {1, 4, "Area: Configuring Vexlin #0", 9},
                     {1, 6, "  FILENAME     FPs     DATE                        DESCRIPTION", 10},
                     {1, 7, ruleLine, 11},
                     {1, 8, "VEXLIN  .EXE", 12},
                     {13, 8, "     25  ", 13},
                     {22, 8, "01/01/80  ", 14},
                     {32, 8, "Vexlin - The Best Vexliner around here ;-))", 15},
                     // The uploader text follows the description straight on and wraps.
                     {75, 8, "      ", 1},
                     {1, 9, uploaderLine, 1},
                 });
    const std::string_view names[] = {"HiBlue",    "HiGreen",  "HiCyan",  "HiRed",
                                      "HiMagenta", "HiYellow", "HiWhite", "Blue"};
    const int colors[] = {9, 10, 11, 12, 13, 14, 15, 1};
    for (int item = 1; item <= 8; ++item) {
        const int row = 10 + item;
        const auto index = static_cast<std::size_t>(item - 1);
        const std::string key(1, static_cast<char>('0' + item));
        expectPieces(run.console(), {{1, row, "(", 8},
                                     {2, row, key, 15},
                                     {3, row, ") ", 8},
                                     {38, row, names[index], colors[index]}});
    }
    expectPieces(run.console(), {
                                    {5, 11, "Area Name Color                : ", 3},
                                    {5, 18, "Uploader Name & Ul date color  : ", 3},
                                    {1, 20, "(", 8},
                                    {2, 20, "A", 15},
                                    {3, 20, ") ", 8},
                                    {5, 20, "Output Filename                : ", 3},
                                    {38, 20, "LIST", 14},
                                    {2, 21, "B", 15},
                                    {5, 21, "Include Uploaded By Field?     : ", 3},
                                    {38, 21, "YES", 14},
                                    {2, 22, "C", 15},
                                    {5, 22, "Listing Header                 : ", 3},
                                    {38, 22, "Internal ", 14},
                                    {47, 22, "(Default)", 3},
                                    {1, 24, "Press the key of the item to change, or ", 3},
                                    {41, 24, "Q ", 14},
                                    {43, 24, "to Quit / ", 3},
                                    {53, 24, "? ", 14},
                                    {55, 24, "for Help", 3},
                                });
}

TEST(SetupScreen, ExternalHeaderShowsTheNameInParentheses) {
    SetupRun run;
    run.edit(typed({"c", "e", "intro.ans\r", "q"}));
    expectPieces(run.console(), {{38, 22, "External ", 14}, {47, 22, "(INTRO.ANS)", 3}});
}

TEST(SetupScreen, KeysEditTheirItems) {
    struct Case {
        std::string keys;
        std::vector<std::pair<std::size_t, std::string>> patches;
        std::vector<std::pair<int, std::string>> rows;
    };
    const std::string colorThree = "(3) Header Line Color              : ";
    const std::string nameLabel = "(A) Output Filename                : ";
    const std::string uploaderLabel = "(B) Include Uploaded By Field?     : ";
    const std::string headerLabel = "(C) Listing Header                 : ";
    const Case cases[] = {
        // A one-character code is widened, so a later "7" replaces "12" by "07".
        {typed({"3", "12\r", "3", "7\r", "q"}), {}, {{13, colorThree + "White"}}},
        {typed({"3", "12\r", "3", "16\r", "q"}), {}, {{13, colorThree + "White"}}},
        {typed({"3", "12\r", "3", "\r", "q"}), {}, {{13, colorThree + "White"}}},
        {typed({"3", "123\r", "q"}), {{168, "\x02"s + "12"}}, {{13, colorThree + "HiRed"}}},
        {typed({"3", "9\r", "q"}), {{168, "\x02"s + "09"}}, {{13, colorThree + "HiBlue"}}},
        // Only two digits name a colour: blanks, signs and "$" hexadecimal give White and "07".
        {typed({"3", "$c\r", "q"}), {}, {{13, colorThree + "White"}}},
        {typed({"3", " 9\r", "q"}), {}, {{13, colorThree + "White"}}},
        {typed({"3", "+5\r", "q"}), {}, {{13, colorThree + "White"}}},
        {typed({"8", "0\r", "q"}), {}, {{18, "(8) Uploader Name & Ul date color  : White"}}},
        // Only a-z are upper-cased; the code page 437 letter stays.
        {typed({"a", "my list\x82.txt\r", "q"}),
         {{0, "\x0C"s + "MY LIST\x82.TXT"}},
         {{20, nameLabel + "MY LIST\x82.TXT"}}},
        {"A" + std::string(85, 'x') + "\r" + "q", {{0, "\x4F"s + std::string(79, 'X')}}, {}},
        {typed({"a", "\r", "q"}), {{0, "\x00"s}}, {{20, "(A) Output Filename                :"}}},
        {typed({"c", "d", "q"}), {}, {{22, headerLabel + "Internal (Default)"}}},
        {typed({"C", "E", "hdr.ans\r", "Q"}),
         {{81, "\x01"s}, {82, "\x07"s + "HDR.ANS"}},
         {{22, headerLabel + "External (HDR.ANS)"}}},
        {typed({"c", "x", "\r", "q"}), {{81, "\x01"s}}, {{22, headerLabel + "External ()"}}},
        // Back to the internal header: the name is emptied; its old characters lie behind.
        {typed({"c", "e", "hdr.ans\r", "c", "D", "q"}),
         {{82, "\x00"s + "HDR.ANS"}},
         {{22, headerLabel + "Internal (Default)"}}},
        {typed({"b", "y", "q"}), {}, {{21, uploaderLabel + "YES"}}},
        // Without the uploader line the preview is one row shorter.
        {typed({"b", "n", "q"}),
         {{80, "\x00"s}},
         {{8, entryLine}, {9, ""}, {20, uploaderLabel + "NO"}}},
        {typed({"B", "x", "q"}), {{80, "\x00"s}}, {{20, uploaderLabel + "NO"}}},
        {typed({"b", "n", "b", "Y", "q"}), {}, {{9, uploaderLine}, {21, uploaderLabel + "YES"}}},
        // The console gives ESC for a whole cursor or function key: no menu key, and no Y.
        {typed({"\x1b", "\x1b", "q"}), {}, {{20, nameLabel + "LIST"}, {21, uploaderLabel + "YES"}}},
        {typed({"b", "\x1b", "q"}), {{80, "\x00"s}}, {{20, uploaderLabel + "NO"}}},
        {typed({"\x1b", "a", "x\r", "q"}), {{0, "\x01"s + "X"}}, {{20, nameLabel + "X"}}},
        {typed({"0", "9", "z", "\r", " ", "q"}),
         {},
         {{20, nameLabel + "LIST"},
          {21, uploaderLabel + "YES"},
          {22, headerLabel + "Internal (Default)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << transcriptBytes(c.keys) << "\"");
        SetupRun run;
        run.edit(c.keys);
        EXPECT_EQ(run.console().pendingInput(), 0u);
        EXPECT_EQ(run.blockBytes(), setupBlockWith(c.patches));
        for (const auto& [row, text] : c.rows) {
            EXPECT_EQ(run.console().rowText(row), text) << "row " << row;
        }
    }
}

TEST(SetupScreen, DrawingOnlyReadsTheBlockAndSettlingStoresWhatItShowed) {
    ConfigBlock block;
    resetSetupDefaults(block);
    block.setColorCode(ColorItem::HeaderLine, "16");
    block.setColorCode(ColorItem::Uploader, "x");
    block.setIncludeUploader(5);
    block.setExternalHeader(7);
    block.setHeaderFileName("OLD.HDR");
    const ConfigBlock before = block;

    FakeConsole console;
    drawSetupScreen(console, block);
    EXPECT_EQ(block.bytes, before.bytes);
    // The preview has no uploader line for a value other than 1, so the menu starts a row higher.
    EXPECT_EQ(console.rowText(8), entryLine);
    EXPECT_EQ(console.rowText(9), "");
    expectPieces(console, {{1, 7, ruleLine, 7},
                           {38, 12, "White", 7},
                           {38, 17, "White", 7},
                           {38, 20, "Yes", 14},
                           {38, 21, "Internal ", 14},
                           {47, 21, "(Default)", 3}});

    settleSetupValues(block);
    const std::string settled(block.bytes.begin(), block.bytes.end());
    EXPECT_EQ(settled.substr(80, 3), "\x01\x00\x00"s);
    EXPECT_EQ(settled.substr(83, 7), "OLD.HDR") << "only the length byte is emptied";
    EXPECT_EQ(block.storedColorCode(ColorItem::HeaderLine), "07");
    EXPECT_EQ(block.storedColorCode(ColorItem::Uploader), "07");
    EXPECT_EQ(block.storedColorCode(ColorItem::AreaName), "07");
}

TEST(SetupScreen, PromptsStandOneEmptyLineBelowThePromptLine) {
    struct Case {
        const char* keys;
        int promptLineRow;
        std::vector<Piece> pieces;
    };
    // The prompt line stands on row 24; each line end below row 25 scrolls the screen up by one
    // row, so after a prompt the prompt line is on row 23, row 24 is empty and the prompt is on
    // row 25.
    const Case cases[] = {
        {"1", 23, {{1, 25, "Enter new ", 3}, {11, 25, "Area Name ", 14}, {21, 25, "color : ", 3}}},
        {"8",
         23,
         {{1, 25, "Enter new ", 3},
          {11, 25, "Uploader Name & Ul date ", 14},
          {35, 25, "color : ", 3}}},
        {"5", 23, {{1, 25, "Enter new ", 3}, {11, 25, "Filepoints ", 14}, {22, 25, "color : ", 3}}},
        {"a", 23, {{1, 25, "Enter new ", 3}, {11, 25, "Output filename ", 14}, {27, 25, ": ", 3}}},
        {"b", 23, {{1, 25, "Enter ", 3}, {7, 25, "U\\L by field? ", 14}, {21, 25, "[Y\\N] : ", 3}}},
        {"c",
         23,
         {{1, 25, "Use ", 3},
          {5, 25, "D", 14},
          {6, 25, "efault (Internal) or ", 3},
          {27, 25, "E", 14},
          {28, 25, "xternal Header?  [D\\E] :", 3}}},
        // Any key but D asks for the file name on the next line.
        {"cx",
         22,
         {{1, 24, "Use ", 3},
          {5, 24, "D", 14},
          {28, 24, "xternal Header?  [D\\E] :", 3},
          {1, 25, "Enter external header filename : ", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << c.keys << "\"");
        SetupRun run;
        run.fakes.console.queueKeys(c.keys);
        resetSetupDefaults(run.block);
        // The input ends at the prompt, which ends the cycle with the prompt still on screen.
        EXPECT_EQ(runSetupCycle(run.context), SetupStep::Finish);
        EXPECT_EQ(run.console().rowText(c.promptLineRow), promptLine);
        EXPECT_EQ(run.console().rowText(c.promptLineRow + 1), "");
        expectPieces(run.console(), c.pieces);
    }
}

TEST(SetupScreen, HelpScreenListsTheColourNumbersAndReturnsAfterAKey) {
    SetupRun run;
    run.console().queueKeys("x");
    EXPECT_TRUE(showSetupHelp(run.context));
    EXPECT_EQ(run.console().pendingInput(), 0u);

    const std::vector<std::string> expectedRows = {
        " This section of Vexlin is dedicated to the  configuration of the colors",
        " of the output listing and the output listing filename. For changing the",
        " color of a section,  You can simply press the correspondent number  and",
        " then enter the color number, following this scheme:",
        "",
        " Blue       (Low  Intensity)     01",
        " Green      (Low  Intensity)     02",
        " Cyan       (Low  Intensity)     03",
        " Red        (Low  Intensity)     04",
        " Magenta    (Low  Intensity)     05",
        " Yellow     (Low  Intensity)     06",
        " White      (Low  Intensity)     07",
        " Black      (High Intensity)     08",
        " Blue       (High Intensity)     09",
        " Green      (High Intensity)     10",
        " Cyan       (High Intensity)     11",
        " Red        (High Intensity)     12",
        " Magenta    (High Intensity)     13",
        " Yellow     (High Intensity)     14",
        " White      (High Intensity)     15",
        "",
        " To quit the setup and save new configuration, You can press Q.",
        " Now, press any key to continue",
        "",
        "",
    };
    for (int row = 1; row <= FakeConsole::rows; ++row) {
        const std::string& text = expectedRows[static_cast<std::size_t>(row - 1)];
        EXPECT_EQ(run.console().rowText(row), text) << "row " << row;
        for (int column = 1; column <= static_cast<int>(text.size()); ++column) {
            if (text[static_cast<std::size_t>(column - 1)] != ' ') {
                EXPECT_EQ(run.console().colorAt(column, row), 3) << "row " << row;
            }
        }
    }
    EXPECT_EQ(run.console().cursorRow(), 24);

    SetupRun ended;
    EXPECT_FALSE(showSetupHelp(ended.context)) << "the input ended instead of a key";
}

TEST(SetupScreen, AfterHelpAnyKeyBringsTheMenuBack) {
    SetupRun run;
    run.edit(typed({"?", "3", "q"}));
    // Title, drawing, help, drawing again: the key after the help is taken by the help, not as
    // the menu key 3.
    int clears = 0;
    for (const std::string& operation : run.console().transcript()) {
        clears += operation == "clear" ? 1 : 0;
    }
    EXPECT_EQ(clears, 4);
    EXPECT_EQ(run.console().rowText(24), promptLine);
    EXPECT_EQ(run.blockBytes(), untouchedSetupBlock());
}

TEST(SetupScreen, EndOfInputEndsTheEditingWithWhatWasTyped) {
    struct Case {
        std::string keys;
        std::vector<std::pair<std::size_t, std::string>> patches;
    };
    const Case cases[] = {
        {"", {}},
        {typed({"a", "name"}), {{0, "\x04"s + "NAME"}}},
        {"a", {}},
        {typed({"3", "1"}), {{168, "\x02"s + "01"}}},
        {"3", {}},
        {"b", {}},
        {"c", {}},
        {typed({"c", "e"}), {{81, "\x01"s}}},
        {typed({"c", "e", "hdr"}), {{81, "\x01"s}, {82, "\x03"s + "HDR"}}},
        {"?", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << c.keys << "\"");
        SetupRun run;
        run.edit(c.keys);
        EXPECT_EQ(run.blockBytes(), setupBlockWith(c.patches));
        ASSERT_FALSE(run.console().transcript().empty());
        const std::string& last = run.console().transcript().back();
        EXPECT_TRUE(last == "readKey end" || last == "readLine end") << last;
    }
}

/// The untouched block in hexadecimal, as SetupEnd::report spells it.
std::string untouchedBlockHex() {
    std::string hex;
    for (const char byte : untouchedSetupBlock()) {
        char digits[3] = {};
        std::snprintf(digits, sizeof digits, "%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(byte)));
        hex += digits;
    }
    return hex;
}

/// True when text holds the pieces one after the other, with anything between them.
bool holdsInOrder(const std::string& text, std::initializer_list<std::string> pieces) {
    std::size_t position = 0;
    for (const std::string& piece : pieces) {
        position = text.find(piece, position);
        if (position == std::string::npos) {
            return false;
        }
        position += piece.size();
    }
    return true;
}

class SetupEnd : public testing::Test {
protected:
    /// Runs setup to the end of the run as the program does and gives its exit code.
    int runSetupToEnd() {
        return runToEnd(context, [&] { runSetup(context); });
    }

    /// What happened: the shared log, then each block handed to the program file in
    /// hexadecimal.
    std::string report() const {
        std::string text = fakes.log.joined();
        for (const std::vector<std::uint8_t>& stored : fakes.programFile.storedBlocks()) {
            text += "stored ";
            for (const std::uint8_t byte : stored) {
                char digits[3] = {};
                std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte));
                text += digits;
            }
            text += "\n";
        }
        return text;
    }

    FakePlatform fakes;
    ConfigBlock block;
    RunContext context{fakes.platform(), block};
};

TEST_F(SetupEnd, QStoresTheBlockThenShowsTheClosingLineAndExitsWithZero) {
    fakes.console.queueKeys("q");
    EXPECT_EQ(runSetupToEnd(), 0);
    EXPECT_TRUE(
        holdsInOrder(report(), {"storeBlock 186 bytes\n"
                                "lineEnd\nlineEnd\nlineEnd\nlineEnd\n"
                                "color 3\nlineEnd\nlineEnd\n"
                                "write \"               Thank You for using Vexlin! v1.3\"\n"
                                "lineEnd\nshowCursor\nrestore\n"
                                "stored " +
                                untouchedBlockHex() + "\n"}))
        << report();
}

TEST_F(SetupEnd, EndOfInputStoresLikeQ) {
    fakes.console.queueKeys(typed({"a", "name\r"}));
    EXPECT_EQ(runSetupToEnd(), 0);
    EXPECT_TRUE(holdsInOrder(
        report(), {"storeBlock 186 bytes\n", "Thank You for using", "stored 044E414D45"}))
        << report();
}

TEST_F(SetupEnd, AFailedStoreIsReportedInsteadOfTheClosingLineAndExitsWith81) {
    struct Case {
        int error;
        std::string reason;
    };
    const Case cases[] = {
        {EACCES, "Permission denied"},
        // Another install put a different program at the path while setup ran: the system's
        // text for the error number ("Stale file handle") would say nothing to the sysop.
        {programFileReplaced, "the program file was replaced while setup ran"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        fakes.log.clear();
        fakes.programFile.setResult(c.error);
        fakes.console.queueKeys("q");
        EXPECT_EQ(runSetupToEnd(), 81);
        EXPECT_TRUE(holdsInOrder(report(), {"storeBlock 186 bytes\n"
                                            "lineEnd\nlineEnd\nlineEnd\nlineEnd\n"
                                            "color 12\ntone ",
                                            "write \"/opt/vexlin/bin/vexlin: " + c.reason + " \"\n",
                                            "Settings NOT saved!\"\nlineEnd\nrestore\n"
                                            "stored " +
                                                untouchedBlockHex() + "\n"}))
            << report();
        EXPECT_EQ(report().find("Thank You"), std::string::npos);
    }
}

} // namespace
} // namespace vexlin
