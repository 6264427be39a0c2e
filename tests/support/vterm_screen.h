#ifndef VEXLIN_TESTS_SUPPORT_VTERM_SCREEN_H
#define VEXLIN_TESTS_SUPPORT_VTERM_SCREEN_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vexlin {

/// One extra environment variable for a child: name and value.
using EnvironmentEntry = std::pair<std::string, std::string>;

/// Runs a program on a pseudo-terminal of 80 columns by 25 rows and keeps what it shows in a
/// terminal emulator (libvterm), so that tests can read the screen as a person would see it: the
/// text, the colours and the cursor. The line discipline of the pseudo-terminal is the kernel's
/// default (canonical input with echo, CR/LF translation), as on a real terminal. Every wait is
/// bounded, and the child is killed when the object is destroyed.
class TerminalRun {
public:
    /// The longest any wait takes unless the caller asks otherwise.
    static constexpr std::chrono::milliseconds defaultTimeout{10000};
    /// The number of screen columns.
    static constexpr int columns = 80;
    /// The number of screen rows.
    static constexpr int rows = 25;

    /// Starts program (a path, not looked up in PATH) with the given arguments (argv[0] is the
    /// program path, arguments are argv[1] on) in workingDirectory. The child gets this process's
    /// environment with TERM=xterm and LANG=C.UTF-8 (LC_ALL and LC_CTYPE removed so LANG counts),
    /// then extraEnvironment on top. A start that fails is reported as a test failure and leaves
    /// an object whose waits return at once.
    TerminalRun(std::string program, std::vector<std::string> arguments,
                std::string workingDirectory, std::vector<EnvironmentEntry> extraEnvironment = {});
    /// Kills the child if it still runs, reaps it and frees the emulator.
    ~TerminalRun();
    /// Not copyable: the object owns the child.
    TerminalRun(const TerminalRun&) = delete;
    /// Not assignable.
    TerminalRun& operator=(const TerminalRun&) = delete;

    /// True when the child was started.
    bool started() const { return childId > 0; }
    /// The child's process id (0 when it was not started).
    pid_t processId() const { return childId; }

    /// Sends bytes to the child as typed keys ("\r" is Enter), while still reading its output.
    void type(std::string_view keys);
    /// Sends a signal to the child if it has not been reaped yet.
    void sendSignal(int signalNumber);

    /// Reads the child's output until text stands on one screen row, the child has ended and all
    /// its output was read, or the timeout passes. True when the text was found.
    bool waitForText(std::string_view text, std::chrono::milliseconds timeout = defaultTimeout);
    /// Reads the child's output until condition() holds (checked after each chunk of output),
    /// the child has ended and all its output was read, or the timeout passes. True when the
    /// condition held.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = defaultTimeout);
    /// Reads the child's output until it has ended and all its output was read. Returns its exit
    /// code, 128 + the signal number when a signal ended it, or -1 when the timeout passed first.
    /// Later calls return the same code at once.
    int waitForExit(std::chrono::milliseconds timeout = defaultTimeout);
    /// Reads whatever output is available now, without waiting.
    void pump();

    /// The text of a row (1-based) as UTF-8, trailing blanks removed.
    std::string rowText(int row) const;
    /// The text of length cells from column, row (1-based) as UTF-8, blanks kept.
    std::string textAt(int column, int row, int length) const;
    /// All rows, each trimmed, joined by "\n": for failure messages.
    std::string screenText() const;
    /// The PC text colour (0..15) of the cell's foreground: -1 for the terminal's default colour,
    /// -2 for a colour outside the 16 ANSI colours.
    int colorAt(int column, int row) const;
    /// The cursor's row, 1-based.
    int cursorRow() const;
    /// The cursor's column, 1-based.
    int cursorColumn() const;
    /// True when the terminal shows the cursor (it starts out visible).
    bool cursorVisible() const { return cursorShown; }
    /// How many times the child rang the bell (BEL).
    int bellCount() const { return bells; }
    /// Every byte the child wrote, in order.
    const std::string& output() const { return outputBytes; }

private:
    /// Reads output for at most the given time; false once the terminal is hung up (nobody holds
    /// its other side any more) and closed.
    bool readFor(std::chrono::milliseconds limit);
    /// Reaps the child if it has ended; true when it has.
    bool reap();
    /// Records bytes and hands them to the emulator (whose replies go back to the child).
    void feed(const char* bytes, std::size_t length);
    /// The emulator's callbacks, which update the fields below.
    struct Callbacks;

    /// The emulator.
    VTerm* terminal = nullptr;
    /// The emulator's screen layer.
    VTermScreen* screen = nullptr;
    /// The child, 0 when it was not started.
    pid_t childId = 0;
    /// The pseudo-terminal's master side, -1 once closed.
    int masterFd = -1;
    /// True once the child has been reaped.
    bool exited = false;
    /// True once the ended child's output has been read.
    bool drained = false;
    /// The child's exit code (or 128 + signal), -1 until it is reaped.
    int exitCode = -1;
    /// Whether the terminal shows the cursor.
    bool cursorShown = true;
    /// The number of bells.
    int bells = 0;
    /// Everything the child wrote.
    std::string outputBytes;
};

/// A text written from a column in one colour.
struct Piece {
    int column = 1;
    std::string_view text;
    int color = 0;
};

/// Checks that each piece (UTF-8, one cell per character) stands on row, every cell (blanks too)
/// in the piece's colour.
void expectPieces(const TerminalRun& run, int row, const std::vector<Piece>& pieces);

} // namespace vexlin

#endif
