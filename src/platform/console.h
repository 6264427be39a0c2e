#ifndef VEXLIN_PLATFORM_CONSOLE_H
#define VEXLIN_PLATFORM_CONSOLE_H

#include <optional>
#include <string>
#include <string_view>

namespace vexlin {

/// The 80x25 text screen with 16 colours and the keyboard. Rows and columns count from 1.
/// Text handed to the console is in code page 437, as the BBS files hold it.
class Console {
public:
    virtual ~Console() = default;
    /// Clears the screen and puts the cursor at column 1 of row 1.
    virtual void clearScreen() = 0;
    /// Puts the cursor at the given column and row.
    virtual void moveCursor(int column, int row) = 0;
    /// Selects the colour (0..15, the PC text colours) of the text written next.
    virtual void setTextColor(int color) = 0;
    /// Writes text at the cursor in the current colour; the cursor moves on and wraps at column 80.
    virtual void write(std::string_view text) = 0;
    /// Moves the cursor to column 1 of the next row, clearing nothing.
    virtual void lineEnd() = 0;
    /// Makes the text cursor invisible.
    virtual void hideCursor() = 0;
    /// Makes the text cursor visible again.
    virtual void showCursor() = 0;
    /// Reads one key without echo; empty at the end of input. A cursor or function key, which a
    /// terminal sends as a sequence of bytes (ESC "[" ..., ESC "O" and one byte), is read whole
    /// and gives ESC, so that none of its letters is taken as a key of its own; a sequence cut
    /// off by the end of input gives ESC too. After a lone ESC the byte that follows it is the
    /// key.
    virtual std::optional<char> readKey() = 0;
    /// Reads one line with echo, ended by Enter, converted to code page 437; empty at the end of
    /// input. The line holds only characters: the sequences of cursor and function keys and
    /// every other control byte typed into it are dropped.
    virtual std::optional<std::string> readLine() = 0;
    /// Puts the terminal back into the modes it had at start and shows the cursor.
    virtual void restore() = 0;
    /// True when the keys come from a terminal, where a person types them watching the screen;
    /// false for a pipe or a file, whose keys a script wrote.
    virtual bool readsFromTerminal() const = 0;
    /// The number (from 1) of the input line that the next readKey() or readLine() starts on:
    /// one more than the line ends (LF) read so far.
    virtual int inputLineNumber() const = 0;
    /// Writes line and a line end to the standard error, after the screen output so far.
    virtual void writeDiagnostic(std::string_view line) = 0;
    /// Tells how a run ended where the screen does not: message, the plain text of what the
    /// screen shows for it (its lines split by LF), and detail, one line more (a file and the
    /// system's reason, say; empty when there is none). Output that is no terminal gets the
    /// detail below the screen's lines, and the standard error gets both, unless it is the
    /// terminal that shows the screen. The text is code page 437.
    virtual void reportEnd(std::string_view message, std::string_view detail) = 0;
    /// A line for logs while the run goes on (code page 437): written at once to output that is
    /// no terminal, and to the standard error unless that is the terminal of the screen, which
    /// shows the line in its own place. The screen drawn so far is shown first.
    virtual void writeNote(std::string_view line) = 0;
};

} // namespace vexlin

#endif
