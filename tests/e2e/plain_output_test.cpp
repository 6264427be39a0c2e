// The built program's output on a pipe next to its screen on a terminal: the same texts, row by
// row, with nothing but CR LF on the pipe; and the note of a run that waits for another one.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

using namespace std::chrono_literals;

/// The lines of text split at CR LF; a last piece without one counts too.
std::vector<std::string> crLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

/// The rows of a terminal's screen that hold text, in order.
std::vector<std::string> screenRows(const TerminalRun& run) {
    std::vector<std::string> rows;
    for (int row = 1; row <= TerminalRun::rows; ++row) {
        if (std::string text = run.rowText(row); !text.empty()) {
            rows.push_back(text);
        }
    }
    return rows;
}

class PlainOutput : public testing::Test {
protected:
    void SetUp() override {
        tree.addArea("First Area", "FIRST");
        tree.addEntry(1, EntryBytes().name("ONE.TXT").date("01/02/95").description("one"));
        tree.addEntry(1, EntryBytes().name("TWO.TXT").date("01/03/95").description("two"));
        ASSERT_TRUE(tree.write());
    }

    TempDir dir;
    BbsTree tree{dir.file("bbs")};
    std::string program = copyProgram(dir.path(), ConfigBytes::configured());
};

TEST_F(PlainOutput, APipeGetsTheTerminalsRowsAsPlainLines) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        /// The detail line the pipe gets below the rows; empty for a run that succeeds.
        std::string detail;
    };
    const Case cases[] = {
        {{"/A", "1"}, 0, ""},
        {{"/A", "9"},
         91,
         "area 9 is not in " + tree.dataDir() + "/FBASES.DAT, which has 1 area (1 to 1)"},
        {{"/X"}, 99, "\"/X\" is none of the commands, or not with that many words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TerminalRun terminal(program, c.args, tree.root());
        ASSERT_TRUE(terminal.started());
        EXPECT_EQ(terminal.waitForExit(), c.exitCode) << terminal.screenText();
        // The same locale as the terminal's, so that the glyphs are the same.
        const ProgramResult piped = runProgram(program, c.args, tree.root(), "", {"LANG=C.UTF-8"});
        EXPECT_EQ(piped.exitCode, c.exitCode);
        for (const char byte : piped.output) {
            ASSERT_TRUE(static_cast<unsigned char>(byte) >= 0x20 || byte == '\r' || byte == '\n')
                << "control byte " << static_cast<int>(byte) << " in " << piped.output;
        }
        // Standard error's lines ("vexlin: ...", LF only) are mixed in; the screen's are CR LF.
        std::string screen;
        for (const std::string& line : crLfLines(piped.output)) {
            std::string kept;
            for (std::size_t start = 0; start < line.size();) {
                const std::size_t end = line.find('\n', start);
                const std::string piece =
                    line.substr(start, end == std::string::npos ? end : end - start);
                if (!piece.starts_with("vexlin: ")) {
                    kept += piece;
                }
                start = end == std::string::npos ? line.size() : end + 1;
            }
            screen += kept + "\n";
        }
        std::vector<std::string> expected = screenRows(terminal);
        if (!c.detail.empty()) {
            expected.push_back(c.detail);
        }
        std::string expectedText;
        for (const std::string& row : expected) {
            expectedText += row + "\n";
        }
        EXPECT_EQ(screen, expectedText) << piped.output;
        if (!c.detail.empty()) {
            EXPECT_NE(piped.output.find("vexlin: " + c.detail + "\n"), std::string::npos);
            // The terminal's screen is as it always was: the detail is not on it.
            EXPECT_EQ(terminal.screenText().find(c.detail), std::string::npos);
        }
    }
}

TEST_F(PlainOutput, ARunThatWaitsForAnotherSaysSoOnce) {
    // Another run holds the lock on the data folder.
    const int lockFd = open(tree.dataDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    const std::string note = "Waiting for another run to finish...";

    BackgroundRun piped(program, {"/A", "1"}, tree.root());
    TerminalRun terminal(program, {"/A", "1"}, tree.root());
    ASSERT_TRUE(terminal.started());
    // On the terminal, on the row of the current file.
    EXPECT_TRUE(terminal.waitUntil([&] { return terminal.rowText(7) == note; }, 10s))
        << terminal.screenText();
    std::this_thread::sleep_for(300ms);
    flock(lockFd, LOCK_UN);
    close(lockFd);

    const BackgroundResult result = piped.wait(30s);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string logged = note + " (it holds the lock on " + tree.dataDir() + "/)";
    EXPECT_NE(result.output.find(logged + "\r\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("vexlin: " + logged + "\n"), std::string::npos) << result.output;
    // Said once: the plain line and the line on the standard error.
    std::size_t times = 0;
    for (std::size_t at = result.output.find(note); at != std::string::npos;
         at = result.output.find(note, at + 1)) {
        ++times;
    }
    EXPECT_EQ(times, 2u) << result.output;
    // The run goes on and writes over the note.
    EXPECT_EQ(terminal.waitForExit(), 0) << terminal.screenText();
    EXPECT_EQ(terminal.rowText(7).find("Waiting"), std::string::npos) << terminal.screenText();
}

} // namespace
} // namespace vexlin
