#ifndef VEXLIN_PLATFORM_POSIX_POSIX_CONSOLE_H
#define VEXLIN_PLATFORM_POSIX_POSIX_CONSOLE_H

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/console.h"

namespace vexlin {

/// How the terminal takes the glyphs of code page 437.
enum class TerminalEncoding {
    Utf8,     ///< every byte is shown as its code page 437 glyph in UTF-8
    EightBit, ///< bytes are passed through; control bytes other than CR become '?'
};

/// The encoding of the user's locale: sets LC_CTYPE from the environment (once) and asks for
/// its codeset.
TerminalEncoding localeTerminalEncoding();

/// The console on an ANSI (VT) terminal reached through two file descriptors. When the output is
/// no terminal (a pipe, a log, a cron job), nothing but text is written: no cursor moves,
/// colours or screen clearing; the screen is drawn only in the picture, and restore() writes its
/// rows that hold text as plain lines, in screen order, with CR LF, followed by the detail of
/// reportEnd. Output is kept in
/// memory and written out before every read, wait and tone, by restore(), when it grows large
/// and when the console is destroyed. When the input is a terminal its modes at construction are
/// what restore(), an interrupt and a stop (Ctrl-Z) put back. The console keeps a picture of the
/// 80x25 screen it drew, so that after the process was stopped and continued it sets its terminal
/// modes again and redraws the screen as it was.
class PosixConsole final : public Console {
public:
    /// Whether the output is drawn on as a terminal or written as plain text.
    enum class Output {
        /// A terminal when outputFd is one.
        Detect,
        Terminal,
        PlainText,
    };
    /// A console reading keys from inputFd and writing to outputFd, showing text in encoding;
    /// diagnostics go to errorFd.
    PosixConsole(int inputFd, int outputFd, TerminalEncoding encoding, int errorFd = STDERR_FILENO,
                 Output output = Output::Detect);
    ~PosixConsole() override;
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    void clearScreen() override;
    void moveCursor(int column, int row) override;
    void setTextColor(int color) override;
    void write(std::string_view text) override;
    void lineEnd() override;
    void hideCursor() override;
    void showCursor() override;
    std::optional<char> readKey() override;
    std::optional<std::string> readLine() override;
    void restore() override;
    bool readsFromTerminal() const override { return inputIsTerminal; }
    int inputLineNumber() const override { return lineEndsRead + 1; }
    void writeDiagnostic(std::string_view line) override;
    void reportEnd(std::string_view message, std::string_view detail) override;
    void writeNote(std::string_view line) override;

    /// Writes out the buffered output; first, after a stop, the modes and the whole screen.
    void flush();
    /// The terminal bytes that draw the screen anew as the console has drawn it: every cell in
    /// its colour, then the cursor's place, the text colour and whether the cursor shows.
    std::string redrawing() const;

private:
    static constexpr int screenColumns = 80;
    static constexpr int screenRows = 25;
    /// One character cell of the screen picture: its code page 437 byte and its colour (-1:
    /// the terminal's own).
    struct Cell {
        char glyph = ' ';
        signed char color = -1;
    };

    /// The terminal bytes that show text byte as its glyph.
    void appendGlyph(std::string& out, char byte) const;
    /// Sets the terminal modes the console is using now, and remembers them for a continue.
    void useModes(const termios& modes);
    /// After a continue from a stop: the modes in use again and the pending output replaced by a
    /// redraw of the whole picture.
    void resumeAfterStop();
    /// Waits until the input has a byte, or the process was continued from a stop; false when
    /// it was continued (or the wait was interrupted).
    bool waitForInput();
    /// The picture's cell at column and row.
    Cell& cellAt(int column, int row);
    const Cell& cellAt(int column, int row) const;
    /// Moves the picture's cursor down a row, scrolling at the bottom.
    void pictureLineFeed();
    /// Puts one text byte into the picture at the cursor, wrapping as the terminal does.
    void pictureText(char byte);
    /// Adds terminal bytes to the buffer, writing it out when it has grown large; nothing when
    /// the output is no terminal.
    void append(std::string_view bytes);
    /// True when the output is a terminal, which is sent the bytes that draw the screen;
    /// otherwise the picture alone holds the screen, now changed since it was last shown, and
    /// the caller makes no terminal bytes.
    bool drawsOnTerminal();
    /// The picture's rows that hold text, as plain lines with CR LF, and the detail lines.
    std::string plainScreen() const;
    /// Reads one byte from the input; empty at the end of input or on an error.
    std::optional<char> readByte();
    /// Reads one byte, or a whole key sequence, which gives ESC, as readKey() describes.
    std::optional<char> readWholeKey();
    /// Reads bytes up to a line feed or the end of input; empty when not one byte came.
    std::optional<std::string> readRawLine();

    int inputFd = -1;
    int outputFd = -1;
    int errorFd = -1;
    TerminalEncoding encoding = TerminalEncoding::EightBit;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    termios startModes{};
    /// The modes the console has set now (the start modes outside its reads).
    termios modesInUse{};
    std::string pending;
    /// The lines that plain output adds below the screen's rows.
    std::vector<std::string> plainTail;
    /// True once plain output has shown what it holds; it starts again at the next drawing.
    bool plainShown = false;
    /// The line feeds read from the input so far.
    int lineEndsRead = 0;

    /// The screen as drawn: its cells, cursor, colour and cursor visibility. After a character
    /// in column 80 the cursor stays there until the next character wraps it, as on a VT.
    std::array<Cell, screenColumns * screenRows> picture{};
    int cursorColumn = 1;
    int cursorRow = 1;
    bool wrapPending = false;
    int currentColor = -1;
    bool cursorHidden = false;
};

} // namespace vexlin

#endif
