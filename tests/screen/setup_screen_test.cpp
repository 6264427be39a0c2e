// "SETUP" on an 80x25 terminal: what the sysop sees and what the keys do.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/setup_blocks.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

using namespace std::string_literals;

/// The rule of the preview: 78 horizontal lines.
std::string ruleLine() {
    std::string rule;
    for (int i = 0; i < 78; ++i) {
        rule += "\u2500";
    }
    return rule;
}

const std::string promptLine = "Press the key of the item to change, or Q to Quit / ? for Help";
const std::string closingLine = "               Thank You for using Vexlin! v1.3";

/// A program copy whose stored settings differ from the setup defaults in every field, in a
/// directory with the RENEGADE.DAT that start-up reads.
class SetupTerminal : public testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("RENEGADE.DAT"), SystemBytes().dataPath("DATA\\").bytes());
        program = copyProgram(dir.path(), ConfigBytes::configured()
                                              .outputName("OLDLIST")
                                              .includeUploader(0)
                                              .externalHeader(1)
                                              .headerFileName("OLD.HDR")
                                              .color(1, "12")
                                              .color(8, "14"));
        storedBefore = readConfigBlock(program);
    }

    /// Lets the program take the terminal into its key-reading mode after it showed a screen,
    /// so that a key typed next is not echoed by the line discipline.
    static void settle(TerminalRun& run) {
        run.waitUntil([] { return false; }, std::chrono::milliseconds(200));
    }

    /// Types keys once text is on the screen and the program waits for input.
    static void typeWhenShown(TerminalRun& run, std::string_view text, std::string_view keys) {
        ASSERT_TRUE(run.waitForText(text)) << run.screenText();
        settle(run);
        run.type(keys);
    }

    TempDir dir;
    std::string program;
    std::string storedBefore;
};

/// The menu as the defaults show it, with the preview including the uploader line.
void expectDefaultSetupScreen(const TerminalRun& run) {
    const std::vector<std::string> rows = defaultSetupRows(ruleLine());
    for (int row = 1; row <= TerminalRun::rows; ++row) {
        EXPECT_EQ(run.rowText(row), rows[static_cast<std::size_t>(row - 1)]) << "row " << row;
    }
    expectPieces(run, 2, {{22, "     - Actual Configuration -", 14}});
    expectPieces(run, 4, {{1, "Area: Configuring Vexlin #0", 7}});
    expectPieces(run, 7, {{1, ruleLine(), 7}});
    expectPieces(run, 8, {{1, "VEXLIN  .EXE     25  01/01/80  ", 7}, {75, "      ", 7}});
    expectPieces(run, 9, {{36, "U\\L by QuiLLoN on 01/01/80", 7}});
    for (int row = 11; row <= 18; ++row) {
        expectPieces(run, row, {{1, "(", 8}, {3, ") ", 8}, {38, "White", 7}});
        EXPECT_EQ(run.colorAt(2, row), 15) << "row " << row;
        EXPECT_EQ(run.colorAt(5, row), 3) << "row " << row;
    }
    expectPieces(run, 20,
                 {{1, "(", 8},
                  {2, "A", 15},
                  {3, ") ", 8},
                  {5, "Output Filename                : ", 3},
                  {38, "LIST", 14}});
    expectPieces(run, 21, {{2, "B", 15}, {38, "YES", 14}});
    expectPieces(run, 22, {{2, "C", 15}, {38, "Internal ", 14}, {47, "(Default)", 3}});
    expectPieces(run, 24,
                 {{1, "Press the key of the item to change, or ", 3},
                  {41, "Q ", 14},
                  {43, "to Quit / ", 3},
                  {53, "? ", 14},
                  {55, "for Help", 3}});
}

TEST_F(SetupTerminal, ShowsTheDefaultsTheHelpAndStoresThemOnQ) {
    TerminalRun run(program, {"SETUP"}, dir.path());
    ASSERT_TRUE(run.started());

    ASSERT_TRUE(run.waitForText(promptLine)) << run.screenText();
    settle(run);
    expectDefaultSetupScreen(run);
    EXPECT_FALSE(run.cursorVisible()) << "the cursor stays hidden during the setup";

    run.type("?");
    ASSERT_TRUE(run.waitForText(" Now, press any key to continue")) << run.screenText();
    EXPECT_EQ(run.rowText(1),
              " This section of Vexlin is dedicated to the  configuration of the colors");
    EXPECT_EQ(run.rowText(6), " Blue       (Low  Intensity)     01");
    EXPECT_EQ(run.rowText(13), " Black      (High Intensity)     08");
    EXPECT_EQ(run.rowText(20), " White      (High Intensity)     15");
    EXPECT_EQ(run.rowText(22), " To quit the setup and save new configuration, You can press Q.");
    EXPECT_EQ(run.rowText(23), " Now, press any key to continue");
    expectPieces(run, 1, {{2, "This section of Vexlin", 3}});
    expectPieces(run, 20, {{2, "White      (High Intensity)     15", 3}});

    settle(run);
    run.type("x");
    ASSERT_TRUE(run.waitForText("Actual Configuration")) << run.screenText();
    ASSERT_TRUE(run.waitForText(promptLine)) << run.screenText();
    settle(run);
    expectDefaultSetupScreen(run);

    run.type("q");
    ASSERT_EQ(run.waitForExit(), 0) << run.screenText();
    // Four empty lines and the closing line's own two scroll the screen: the prompt line ends up
    // on row 17 and the closing line on row 24.
    EXPECT_EQ(run.rowText(17), promptLine) << run.screenText();
    for (int row = 18; row <= 23; ++row) {
        EXPECT_EQ(run.rowText(row), "") << "row " << row;
    }
    EXPECT_EQ(run.rowText(24), closingLine);
    expectPieces(run, 24, {{16, "Thank You for using Vexlin! v1.3", 3}});
    EXPECT_TRUE(run.cursorVisible());

    const std::string stored = readConfigBlock(program);
    EXPECT_EQ(stored.substr(0, 5), "\x04"s + "LIST");
    EXPECT_EQ(stored.substr(80, 3), "\x01\x00\x00"s);
    EXPECT_EQ(stored.substr(162), "\x02"s + "07" + "\x02" + "07" + "\x02" + "07" + "\x02" + "07" +
                                      "\x02" + "07" + "\x02" + "07" + "\x02" + "07" + "\x02" +
                                      "07");
}

TEST_F(SetupTerminal, TypedValuesArePromptedEchoedAndShown) {
    TerminalRun run(program, {"SETUP"}, dir.path());
    ASSERT_TRUE(run.started());

    typeWhenShown(run, promptLine, "1");
    ASSERT_TRUE(run.waitForText("Enter new Area Name color :")) << run.screenText();
    // The prompt scrolled the screen by one row and stands one empty row below the prompt line.
    EXPECT_EQ(run.rowText(23), promptLine);
    EXPECT_EQ(run.rowText(24), "");
    expectPieces(run, 25, {{1, "Enter new ", 3}, {11, "Area Name ", 14}, {21, "color : ", 3}});
    settle(run);
    run.type("12\r");
    ASSERT_TRUE(run.waitForText("(1) Area Name Color                : HiRed")) << run.screenText();
    expectPieces(run, 4, {{1, "Area: Configuring Vexlin #0", 12}});
    expectPieces(run, 11, {{38, "HiRed", 12}});

    typeWhenShown(run, promptLine, "c");
    ASSERT_TRUE(run.waitForText("Use Default (Internal) or External Header?  [D\\E] :"))
        << run.screenText();
    settle(run);
    run.type("e");
    typeWhenShown(run, "Enter external header filename :", "intro.ans\r");
    ASSERT_TRUE(run.waitForText("(C) Listing Header                 : External (INTRO.ANS)"))
        << run.screenText();
    expectPieces(run, 22, {{38, "External ", 14}, {47, "(INTRO.ANS)", 3}});

    typeWhenShown(run, promptLine, "b");
    ASSERT_TRUE(run.waitForText("Enter U\\L by field? [Y\\N] :")) << run.screenText();
    settle(run);
    run.type("n");
    ASSERT_TRUE(run.waitForText("(B) Include Uploaded By Field?     : NO")) << run.screenText();
    // Without the uploader line the menu starts a row higher.
    EXPECT_EQ(run.rowText(9), "");
    EXPECT_EQ(run.rowText(10), "(1) Area Name Color                : HiRed");

    typeWhenShown(run, promptLine, "a");
    typeWhenShown(run, "Enter new Output filename :", "my list\r");
    ASSERT_TRUE(run.waitForText("(A) Output Filename                : MY LIST"))
        << run.screenText();

    typeWhenShown(run, promptLine, "Q");
    ASSERT_EQ(run.waitForExit(), 0) << run.screenText();
    const std::string stored = readConfigBlock(program);
    EXPECT_EQ(stored.substr(0, 8), "\x07"s + "MY LIST");
    EXPECT_EQ(stored.substr(80, 12), "\x00\x01\x09"s + "INTRO.ANS");
    EXPECT_EQ(stored.substr(162, 3), "\x02"s + "12");
}

TEST_F(SetupTerminal, CursorKeysAndControlBytesTypedAtALinePromptAreNotStored) {
    TerminalRun run(program, {"SETUP"}, dir.path());
    ASSERT_TRUE(run.started());
    typeWhenShown(run, promptLine, "a");
    // Left, Left, a NUL and F1 typed into the name, as the terminal sends them.
    typeWhenShown(run, "Enter new Output filename :", "LIS\x1b[D\x1b[DT\x00\x1bOPS\r"s);
    ASSERT_TRUE(run.waitForText("(A) Output Filename                : LISTS")) << run.screenText();
    typeWhenShown(run, promptLine, "q");
    ASSERT_EQ(run.waitForExit(), 0) << run.screenText();
    EXPECT_EQ(readConfigBlock(program).substr(0, 6), "\x05"s + "LISTS");
}

TEST_F(SetupTerminal, InterruptEndsTheSetupWithoutStoringAndShowsTheCursor) {
    struct Case {
        const char* what;
        std::string_view keysBefore;
        std::string_view waitFor;
        bool typeControlC;
    };
    const Case cases[] = {
        {"SIGINT at the menu after an edit", "a", "(A) Output Filename                : OTHER",
         false},
        {"Ctrl-C typed at a line prompt", "1", "Enter new Area Name color :", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalRun run(program, {"SETUP"}, dir.path());
        ASSERT_TRUE(run.started());
        typeWhenShown(run, promptLine, c.keysBefore);
        if (!c.typeControlC) {
            typeWhenShown(run, "Enter new Output filename :", "other\r");
        }
        ASSERT_TRUE(run.waitForText(c.waitFor)) << run.screenText();
        settle(run);
        if (c.typeControlC) {
            run.type("\x03");
        } else {
            run.sendSignal(SIGINT);
        }
        EXPECT_EQ(run.waitForExit(), 128 + SIGINT) << run.screenText();
        EXPECT_TRUE(run.cursorVisible());
        EXPECT_EQ(run.output().find("Thank You for using"), std::string::npos);
        EXPECT_TRUE(readConfigBlock(program) == storedBefore) << "the settings were stored";
    }
}

TEST_F(SetupTerminal, AProgramFileReplacedWhileSetupRanIsTheReasonShown) {
    TerminalRun run(program, {"SETUP"}, dir.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForText(promptLine)) << run.screenText();
    settle(run);
    // Another install puts a newer build at the program's path, as installers do: a new file
    // renamed over the old one.
    const std::string newerBuild = readFile(program) + "newer build";
    writeFile(program + ".install", newerBuild);
    ASSERT_EQ(rename((program + ".install").c_str(), program.c_str()), 0);
    run.type("q");
    ASSERT_EQ(run.waitForExit(), 81) << run.screenText();
    // The message is longer than a row: the rows are read whole, blanks and all.
    std::string screen;
    for (int row = 1; row <= TerminalRun::rows; ++row) {
        screen += run.textAt(1, row, TerminalRun::columns);
    }
    const std::string shownPath = std::filesystem::canonical(program).string();
    EXPECT_NE(screen.find("Cannot Store Settings in " + shownPath +
                          ": the program file was replaced while setup ran - Settings NOT saved!"),
              std::string::npos)
        << run.screenText();
    EXPECT_EQ(screen.find("Stale"), std::string::npos) << run.screenText();
    EXPECT_TRUE(readFile(program) == newerBuild) << "the newer build was written into";
}

/// The local-mode flags of the terminal that process pid reads from.
std::optional<tcflag_t> terminalFlagsOf(pid_t pid) {
    const std::string input = "/proc/" + std::to_string(pid) + "/fd/0";
    const int fd = open(input.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    termios modes{};
    const bool read = tcgetattr(fd, &modes) == 0;
    close(fd);
    return read ? std::optional<tcflag_t>(modes.c_lflag) : std::nullopt;
}

/// The first row that holds text, 0 when none does.
int rowHolding(const TerminalRun& run, std::string_view text) {
    for (int row = 1; row <= TerminalRun::rows; ++row) {
        if (run.rowText(row).find(text) != std::string::npos) {
            return row;
        }
    }
    return 0;
}

TEST_F(SetupTerminal, CtrlZGivesTheShellAPlainTerminalAndFgBringsTheSetupBack) {
    const char* const shell = "/bin/bash";
    if (access(shell, X_OK) != 0) {
        GTEST_SKIP() << "no " << shell << " to stop and continue the setup with job control";
    }
    // An interactive shell with job control, as a sysop runs the setup.
    TerminalRun run(shell, {"--norc", "--noprofile", "--noediting", "-i"}, dir.path(),
                    {{"PS1", "shell$ "}, {"HISTFILE", "/dev/null"}, {"PROMPT_COMMAND", ""}});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForText("shell$")) << run.screenText();
    run.type(program + " SETUP\r");
    ASSERT_TRUE(run.waitForText(promptLine)) << run.screenText();
    settle(run);
    ASSERT_FALSE(run.cursorVisible());

    run.type("\x1a");
    ASSERT_TRUE(run.waitForText("Stopped")) << run.screenText();
    ASSERT_TRUE(run.waitUntil([&] { return run.rowText(run.cursorRow()) == "shell$"; }))
        << run.screenText();
    // At the shell prompt: the cursor shown, the shell's text in the terminal's own colour, and
    // the terminal back in line mode with echo.
    EXPECT_TRUE(run.cursorVisible());
    EXPECT_EQ(run.colorAt(1, rowHolding(run, "Stopped")), -1) << run.screenText();
    EXPECT_EQ(run.colorAt(1, run.cursorRow()), -1) << run.screenText();
    const std::optional<tcflag_t> stoppedFlags = terminalFlagsOf(run.processId());
    ASSERT_TRUE(stoppedFlags.has_value());
    EXPECT_EQ(*stoppedFlags & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));

    run.type("fg\r");
    // The whole setup screen is drawn again over what the shell wrote.
    const std::vector<std::string> rows = defaultSetupRows(ruleLine());
    const auto screenIsBack = [&] {
        for (int row = 1; row <= TerminalRun::rows; ++row) {
            if (run.rowText(row) != rows[static_cast<std::size_t>(row - 1)]) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(run.waitUntil(screenIsBack)) << run.screenText();
    expectDefaultSetupScreen(run);
    EXPECT_FALSE(run.cursorVisible());
    EXPECT_EQ(run.cursorRow(), 25);
    EXPECT_EQ(run.cursorColumn(), 1);

    // One key without Enter acts again.
    settle(run);
    run.type("b");
    ASSERT_TRUE(run.waitForText("Enter U\\L by field? [Y\\N] :", std::chrono::seconds(3)))
        << run.screenText();
    settle(run);
    run.type("n");
    ASSERT_TRUE(run.waitForText("(B) Include Uploaded By Field?     : NO", std::chrono::seconds(3)))
        << run.screenText();
    typeWhenShown(run, promptLine, "q");
    ASSERT_TRUE(run.waitForText("Thank You for using Vexlin!")) << run.screenText();
    ASSERT_TRUE(run.waitForText("shell$")) << run.screenText();
    run.type("exit\r");
    EXPECT_EQ(run.waitForExit(), 0) << run.screenText();
    EXPECT_EQ(readConfigBlock(program).substr(80, 1), "\x00"s);
}

} // namespace
} // namespace vexlin
