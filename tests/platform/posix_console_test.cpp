#include "platform/posix/posix_console.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <pty.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <vterm.h>

#include "platform/posix/posix_timing.h"
#include "text/cp437_text.h"

namespace vexlin {
namespace {

using namespace std::string_literals;

/// A pipe whose ends are closed with the object.
class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() {
        closeReadEnd();
        closeWriteEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return ends[0]; }
    int writeEnd() const { return ends[1]; }
    void closeReadEnd() { closeEnd(0); }
    void closeWriteEnd() { closeEnd(1); }

    /// Everything that can be read now, without waiting.
    std::string drain() {
        const int flags = fcntl(ends[0], F_GETFL);
        fcntl(ends[0], F_SETFL, flags | O_NONBLOCK);
        std::string bytes;
        char chunk[4096];
        for (;;) {
            const ssize_t got = read(ends[0], chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        fcntl(ends[0], F_SETFL, flags);
        return bytes;
    }

    void send(std::string_view bytes) {
        ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    void closeEnd(int index) {
        if (ends[index] >= 0) {
            close(ends[index]);
            ends[index] = -1;
        }
    }
    int ends[2] = {-1, -1};
};

/// A console between two pipes: keys go in through input, the screen comes out of output, drawn
/// on as a terminal would be.
struct PipedConsole {
    explicit PipedConsole(TerminalEncoding encoding)
        : console(input.readEnd(), output.writeEnd(), encoding, STDERR_FILENO,
                  PosixConsole::Output::Terminal) {}
    std::string screenAfterFlush() {
        console.flush();
        return output.drain();
    }
    Pipe input;
    Pipe output;
    PosixConsole console;
};

TEST(PosixConsole, OperationsWriteTheirAnsiSequences) {
    struct Case {
        const char* name;
        std::function<void(Console&)> operation;
        std::string_view expected;
    };
    const Case cases[] = {
        {"clear", [](Console& c) { c.clearScreen(); }, "\x1b[2J\x1b[H"},
        {"move", [](Console& c) { c.moveCursor(5, 12); }, "\x1b[12;5H"},
        {"move corner", [](Console& c) { c.moveCursor(80, 25); }, "\x1b[25;80H"},
        {"line end", [](Console& c) { c.lineEnd(); }, "\r\n"},
        {"hide", [](Console& c) { c.hideCursor(); }, "\x1b[?25l"},
        {"show", [](Console& c) { c.showCursor(); }, "\x1b[?25h"},
        {"restore", [](Console& c) { c.restore(); }, "\x1b[0m\x1b[?25h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipedConsole piped(TerminalEncoding::Utf8);
        c.operation(piped.console);
        EXPECT_EQ(piped.screenAfterFlush(), c.expected);
    }
}

TEST(PosixConsole, PcColoursMapToAnsiColours) {
    const std::string_view expected[16] = {
        "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m",
        "\x1b[33m", "\x1b[37m", "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m",
        "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m",
    };
    PipedConsole piped(TerminalEncoding::Utf8);
    for (int color = 0; color < 16; ++color) {
        SCOPED_TRACE(color);
        piped.console.setTextColor(color);
        EXPECT_EQ(piped.screenAfterFlush(), expected[color]);
    }
}

TEST(PosixConsole, TextBytesBecomeCp437Glyphs) {
    struct Case {
        TerminalEncoding encoding;
        std::string_view text;
        std::string_view expected;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {TerminalEncoding::Utf8, "Az~"sv, "Az~"sv},
        {TerminalEncoding::Utf8, "\xC4\xB3\xDB"sv, "\xE2\x94\x80\xE2\x94\x82\xE2\x96\x88"sv},
        {TerminalEncoding::Utf8, "\x1B[2J"sv, "\xE2\x86\x90[2J"sv},
        {TerminalEncoding::Utf8, "a\rb"sv, "a\rb"sv},
        {TerminalEncoding::Utf8, "\x01\x07\x0A\x1A\x7F"sv,
         "\xE2\x98\xBA\xE2\x80\xA2\xE2\x97\x99\xE2\x86\x92\xE2\x8C\x82"sv},
        {TerminalEncoding::Utf8, "\x00"sv, " "sv},
        {TerminalEncoding::Utf8, "\x82\x9B\xE1\xFF"sv, "\xC3\xA9\xC2\xA2\xC3\x9F\xC2\xA0"sv},
        {TerminalEncoding::EightBit, "A\xC4\xFFz"sv, "A\xC4\xFFz"sv},
        {TerminalEncoding::EightBit, "\x1B[2J\x07\x0A\x7F\x00"sv, "?[2J????"sv},
        {TerminalEncoding::EightBit, "a\rb"sv, "a\rb"sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        PipedConsole piped(c.encoding);
        piped.console.write(c.text);
        EXPECT_EQ(piped.screenAfterFlush(), c.expected);
    }
}

TEST(PosixConsole, OutputWaitsUntilAReadOrALargeBuffer) {
    PipedConsole piped(TerminalEncoding::Utf8);
    piped.console.write("prompt");
    EXPECT_EQ(piped.output.drain(), "");
    piped.input.send("k");
    EXPECT_EQ(piped.console.readKey(), 'k');
    EXPECT_EQ(piped.output.drain(), "prompt");

    piped.console.write(std::string(9000, 'a'));
    EXPECT_EQ(piped.output.drain(), std::string(9000, 'a'));
}

TEST(PosixConsole, KeysAndLinesInterleaveFromAPipe) {
    PipedConsole piped(TerminalEncoding::Utf8);
    piped.input.send("yname\r\nz");
    piped.input.closeWriteEnd();
    EXPECT_EQ(piped.console.readKey(), 'y');
    EXPECT_EQ(piped.console.readLine(), "name");
    EXPECT_EQ(piped.console.readKey(), 'z');
    EXPECT_EQ(piped.console.readKey(), std::nullopt);
    EXPECT_EQ(piped.console.readLine(), std::nullopt);
}

TEST(PosixConsole, APipeIsNoTerminalItsLineEndsAreCountedAndDiagnosticsFollowTheScreen) {
    Pipe errors;
    Pipe input;
    Pipe output;
    PosixConsole console(input.readEnd(), output.writeEnd(), TerminalEncoding::Utf8,
                         errors.writeEnd(), PosixConsole::Output::Terminal);
    EXPECT_FALSE(console.readsFromTerminal());
    input.send("a\x1b[A\n\nname\nz");
    input.closeWriteEnd();
    // inputLineNumber() is the line that the next read starts on.
    EXPECT_EQ(console.inputLineNumber(), 1);
    EXPECT_EQ(console.readKey(), 'a');
    EXPECT_EQ(console.readKey(), '\x1b');
    EXPECT_EQ(console.inputLineNumber(), 1);
    EXPECT_EQ(console.readKey(), '\n');
    EXPECT_EQ(console.inputLineNumber(), 2);
    EXPECT_EQ(console.readLine(), "");
    EXPECT_EQ(console.readLine(), "name");
    EXPECT_EQ(console.inputLineNumber(), 4);
    EXPECT_EQ(console.readKey(), 'z');
    EXPECT_EQ(console.readKey(), std::nullopt);
    EXPECT_EQ(console.inputLineNumber(), 4);
    output.drain();
    console.write("screen");
    console.writeDiagnostic("line 4: refused");
    // The screen written before the diagnostic is out by then, on its own descriptor.
    EXPECT_EQ(output.drain(), "screen");
    EXPECT_EQ(errors.drain(), "line 4: refused\n");
}

TEST(PosixConsole, CursorAndFunctionKeysAreReadWholeAsEsc) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view typed;
        std::vector<std::optional<char>> keys;
    };
    const std::optional<char> esc = '\x1b';
    const Case cases[] = {
        // Left, Up, Right, F5 and Ctrl-Right with its parameters; then the key after them.
        {"\x1b[D\x1b[A\x1bOC\x1b[15~\x1b[1;5Cq"sv, {esc, esc, esc, esc, esc, 'q'}},
        // The Linux console's F1 and F2; a bracketed paste's start.
        {"\x1b[[A\x1b[[Bq"sv, {esc, esc, 'q'}},
        {"\x1b[200~x"sv, {esc, 'x'}},
        // After a lone ESC the next byte is the key, even another ESC.
        {"\x1b"
         "A\x1b\x1b[A"sv,
         {'A', esc, '[', 'A'}},
        // Cut off by the end of the input.
        {"\x1b"sv, {esc}},
        {"\x1bO"sv, {esc}},
        {"\x1b["sv, {esc}},
        {"\x1b[["sv, {esc}},
        {"\x1b[12"sv, {esc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
        PipedConsole piped(TerminalEncoding::Utf8);
        piped.input.send(c.typed);
        piped.input.closeWriteEnd();
        for (const std::optional<char>& key : c.keys) {
            EXPECT_EQ(piped.console.readKey(), key);
        }
        EXPECT_EQ(piped.console.readKey(), std::nullopt);
    }
}

TEST(PosixConsole, LinesFromAPipeAreConvertedAndEchoed) {
    PipedConsole piped(TerminalEncoding::Utf8);
    piped.input.send("caf\xC3\xA9 \xE2\x82\xAC\r\n\nlast");
    piped.input.closeWriteEnd();
    EXPECT_EQ(piped.console.readLine(), "caf\x82 ?");
    EXPECT_EQ(piped.console.readLine(), "");
    EXPECT_EQ(piped.console.readLine(), "last");
    EXPECT_EQ(piped.console.readLine(), std::nullopt);
    EXPECT_EQ(piped.screenAfterFlush(), "caf\xC3\xA9 ?\r\n\r\nlast\r\n");
}

TEST(PosixConsole, LinesKeepOnlyCharactersAndDropKeySequencesWhole) {
    struct Case {
        std::string_view typed;
        std::string_view line;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        // Left, Left inside a name, as a terminal sends the cursor keys.
        {"LIS\x1b[D\x1b[DT"sv, "LIST"sv},
        {"LIS\x1bOD\x1bODT"sv, "LIST"sv},
        {"A\x00"
         "B"sv,
         "AB"sv},
        {"\x1b[15~F5 \x1b[1;5Cword\x1b[3~"sv, "F5 word"sv},
        // The Linux console's F1; a lone ESC (Alt and a key) drops only itself.
        {"\x1b[[Aname\x1bx"sv, "namex"sv},
        {"tab\there\x7f\x07\x01\x1f"sv, "tabhere"sv},
        {"\x1b[200~pasted\x1b[201~"sv, "pasted"sv},
        {"cut off\x1b["sv, "cut off"sv},
        {"cut off\x1b[12"sv, "cut off"sv},
        {"cut off\x1bO"sv, "cut off"sv},
        {"cut off\x1b"sv, "cut off"sv},
        {"a\rb"sv, "ab"sv},
        {"caf\xC3\xA9 \x1b[D!"sv, "caf\x82 !"sv},
        {"\x1b[A\x1b[B"sv, ""sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
        PipedConsole piped(TerminalEncoding::EightBit);
        piped.input.send(std::string(c.typed) + "\r\n");
        piped.input.closeWriteEnd();
        EXPECT_EQ(piped.console.readLine(), std::string(c.line));
        // The echo of a scripted run shows what was kept.
        EXPECT_EQ(piped.screenAfterFlush(), std::string(c.line) + "\r\n");
    }
}

/// An 80x25 terminal emulator fed with bytes, for comparing what two byte streams show.
class Emulator {
public:
    Emulator() : terminal(vterm_new(25, 80)) {
        vterm_set_utf8(terminal, 1);
        screen = vterm_obtain_screen(terminal);
        vterm_screen_reset(screen, 1);
    }
    ~Emulator() { vterm_free(terminal); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(terminal, bytes.data(), bytes.size()); }

    /// Every cell as its character and the foreground colour it shows in (none for a blank),
    /// then the cursor's place.
    std::string state() const {
        std::string text;
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
                const std::uint32_t character = cell.chars[0] == 0 ? ' ' : cell.chars[0];
                text += std::to_string(character);
                if (character == ' ') {
                    text += " ";
                } else {
                    text += VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)
                                ? std::string(":d ")
                                : ":" + std::to_string(cell.fg.indexed.idx) + " ";
                }
            }
            text += "\n";
        }
        VTermPos cursor{};
        vterm_state_get_cursorpos(vterm_obtain_state(terminal), &cursor);
        return text + "cursor " + std::to_string(cursor.row) + "," + std::to_string(cursor.col);
    }

private:
    VTerm* terminal = nullptr;
    VTermScreen* screen = nullptr;
};

TEST(PosixConsole, RedrawingShowsTheScreenAsItWasDrawn) {
    struct Case {
        const char* what;
        std::function<void(Console&)> draw;
    };
    const std::string eightyColumns(80, '=');
    const Case cases[] = {
        {"text in colours, blanks in a colour too",
         [](Console& c) {
             c.clearScreen();
             c.moveCursor(22, 2);
             c.setTextColor(14);
             c.write("Heading \xC4\xB3");
             c.moveCursor(1, 4);
             c.setTextColor(7);
             c.write("   ");
             c.setTextColor(3);
             c.write("a\rb");
             c.hideCursor();
         }},
        {"a line that wraps at the right edge, and a line end after column 80",
         [&](Console& c) {
             c.clearScreen();
             c.moveCursor(75, 3);
             c.setTextColor(12);
             c.write("0123456789");
             c.moveCursor(1, 5);
             c.write(eightyColumns);
             c.lineEnd();
             c.write("next");
         }},
        {"scrolled by line ends at the bottom",
         [](Console& c) {
             c.clearScreen();
             for (int row = 1; row <= 30; ++row) {
                 c.setTextColor(row % 16);
                 c.write("row " + std::to_string(row));
                 c.lineEnd();
             }
         }},
        {"the cursor waiting to wrap in the corner",
         [&](Console& c) {
             c.clearScreen();
             c.moveCursor(1, 25);
             c.setTextColor(9);
             c.write(eightyColumns);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PipedConsole piped(TerminalEncoding::Utf8);
        c.draw(piped.console);
        const std::string drawn = piped.screenAfterFlush();
        Emulator original;
        original.feed(drawn);
        // What a shell writes while the program is stopped, then the redrawing.
        Emulator redrawn;
        redrawn.feed(drawn);
        redrawn.feed("\x1b[0m\x1b[?25h\r\n[1]+  Stopped\r\nshell$ fg\r\n\x1b[31mred");
        redrawn.feed(piped.console.redrawing());
        EXPECT_EQ(redrawn.state(), original.state());
        // The same text written next lands on the same cells in the same colour.
        original.feed("XY");
        redrawn.feed("XY");
        EXPECT_EQ(redrawn.state(), original.state());
    }
}

TEST(PosixConsole, RedrawingEndsWithTheCursorShownOrHiddenAsItWas) {
    PipedConsole piped(TerminalEncoding::Utf8);
    piped.console.hideCursor();
    EXPECT_TRUE(piped.console.redrawing().ends_with("\x1b[?25l"));
    piped.console.showCursor();
    EXPECT_TRUE(piped.console.redrawing().ends_with("\x1b[?25h"));
}

TEST(PosixUtf8ToCp437, KnownCharactersMapAndOthersBecomeQuestionMarks) {
    struct Case {
        std::string_view utf8;
        std::string_view expected;
    };
    const Case cases[] = {
        {"plain ASCII\t1", "plain ASCII\t1"},
        {"\xC3\xA9", "\x82"},             // é
        {"\xC3\x87\xC3\xBC", "\x80\x81"}, // Çü
        {"\xE2\x94\x80", "\xC4"},         // ─
        {"\xC2\xA0", "\xFF"},             // no-break space
        {"\xE2\x82\xAC", "?"},            // €
        {"\xE2\x98\xBA", "?"},            // ☺ would be a control byte
        {"\xF0\x9F\x98\x80", "?"},        // an emoji
        {"\xE9t\xE9", "?t?"},             // Latin-1, not UTF-8
        {"\xC0\xAF", "??"},               // overlong
        {"\xED\xA0\x80", "???"},          // surrogate
        {"ab\xC3", "ab?"},                // cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.utf8)));
        EXPECT_EQ(utf8ToCp437(c.utf8), c.expected);
    }
}

TEST(PosixConsole, OutputThatIsNoTerminalGetsTheScreensRowsAsPlainLines) {
    Pipe errors;
    Pipe input;
    Pipe output;
    PosixConsole console(input.readEnd(), output.writeEnd(), TerminalEncoding::Utf8,
                         errors.writeEnd());
    console.hideCursor();
    console.clearScreen();
    console.setTextColor(12);
    console.write("Vexlin \xC4 title");
    console.moveCursor(1, 4);
    console.write("Action : Create");
    console.moveCursor(1, 7);
    console.write("File : FIRST.ZIP");
    console.write("\r                \rFile : LAST.ZIP");
    console.moveCursor(1, 8);
    console.write("Read Error - Cannot Find X.DIR   ");
    console.reportEnd("Read Error - Cannot Find X.DIR - Program Aborted",
                      "/srv/bbs/DATA/X.DIR: No such file or directory");
    console.restore();
    // The rows that hold text, in screen order, blanks at their ends cut, CR LF, no escapes.
    EXPECT_EQ(output.drain(), "Vexlin \u2500 title\r\n"
                              "Action : Create\r\n"
                              "File : LAST.ZIP\r\n"
                              "Read Error - Cannot Find X.DIR\r\n"
                              "/srv/bbs/DATA/X.DIR: No such file or directory\r\n");
    EXPECT_EQ(errors.drain(), "vexlin: Read Error - Cannot Find X.DIR - Program Aborted\n"
                              "vexlin: /srv/bbs/DATA/X.DIR: No such file or directory\n");
    // A second end writes nothing more until the screen is drawn on again.
    console.restore();
    EXPECT_EQ(output.drain(), "");
}

TEST(PosixTiming, ToneAndWaitOnAPipeOnlyWriteOutTheConsole) {
    PipedConsole piped(TerminalEncoding::Utf8);
    PosixTiming timing(piped.console, piped.output.writeEnd());
    piped.console.write("x");
    timing.tone(440, 60000);
    EXPECT_EQ(piped.output.drain(), "x");
    piped.console.write("y");
    timing.wait(60000);
    EXPECT_EQ(piped.output.drain(), "y");
}

/// A pseudo terminal; tests that need one skip when the system has none.
class PosixPseudoTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            GTEST_SKIP() << "no pseudo terminal";
        }
        // A broken mode switch would make a read wait for ever; this ends the test instead.
        alarm(20);
    }
    void TearDown() override {
        alarm(0);
        if (master >= 0) {
            close(master);
        }
        if (slave >= 0) {
            close(slave);
        }
    }
    tcflag_t localFlags() const {
        termios modes{};
        tcgetattr(slave, &modes);
        return modes.c_lflag;
    }
    int master = -1;
    int slave = -1;
};

TEST_F(PosixPseudoTerminalTest, ReadKeyTakesOneKeyWithoutEnterOrEchoAndPutsTheModesBack) {
    const tcflag_t before = localFlags();
    ASSERT_NE(before & ICANON, 0u);
    PosixConsole console(slave, slave, TerminalEncoding::Utf8);
    // The key is typed only once the console has switched the terminal to raw mode, as a person
    // would type it while the program waits; typed earlier, the line discipline would echo it.
    std::thread typist([this] {
        for (int attempt = 0; attempt < 5000 && (localFlags() & ICANON) != 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(write(master, "q", 1), 1);
    });
    EXPECT_EQ(console.readKey(), 'q');
    typist.join();
    EXPECT_EQ(localFlags(), before);
    // Nothing was echoed.
    const int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    char echoed = 0;
    EXPECT_LT(read(master, &echoed, 1), 1);
}

TEST_F(PosixPseudoTerminalTest, ReadLineUsesTheTerminalsEditingAndRestoreResetsTheModes) {
    termios modes{};
    ASSERT_EQ(tcgetattr(slave, &modes), 0);
    const tcflag_t startFlags = modes.c_lflag;
    PosixConsole console(slave, slave, TerminalEncoding::Utf8);
    ASSERT_EQ(write(master,
                    "ab\x7f"
                    "c\n",
                    5),
              5); // DEL erases the "b"
    EXPECT_EQ(console.readLine(), "ac");
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
    console.restore();
    EXPECT_EQ(localFlags(), startFlags);
}

TEST_F(PosixPseudoTerminalTest, ReadLineDropsTheCursorKeysAndControlBytesTypedIntoALine) {
    PosixConsole console(slave, slave, TerminalEncoding::Utf8);
    const std::string typed = "LIS\x1b[D\x1b[DT\x00\x1bOP!\n"s;
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(console.readLine(), "LIST!");
}

} // namespace
} // namespace vexlin
