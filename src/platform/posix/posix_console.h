#ifndef VEXLIN_PLATFORM_POSIX_POSIX_CONSOLE_H
#define VEXLIN_PLATFORM_POSIX_POSIX_CONSOLE_H

#include <optional>
#include <string>
#include <string_view>
#include <termios.h>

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

/// The console on an ANSI (VT) terminal reached through two file descriptors. Output is kept in
/// memory and written out before every read, wait and tone, by restore(), when it grows large
/// and at exitProcess. The newest console is the one exitProcess flushes; when the input is a
/// terminal its modes at construction are what restore() and an interrupt put back.
class PosixConsole final : public Console {
public:
    /// A console reading keys from inputFd and writing to outputFd, showing text in encoding.
    PosixConsole(int inputFd, int outputFd, TerminalEncoding encoding);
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

    /// Writes out the buffered output.
    void flush();

private:
    /// Adds terminal bytes to the buffer, writing it out when it has grown large.
    void append(std::string_view bytes);
    /// Reads one byte from the input; empty at the end of input or on an error.
    std::optional<char> readByte();
    /// Reads bytes up to a line feed or the end of input; empty when not one byte came.
    std::optional<std::string> readRawLine();

    int inputFd = -1;
    int outputFd = -1;
    TerminalEncoding encoding = TerminalEncoding::EightBit;
    bool inputIsTerminal = false;
    termios startModes{};
    std::string pending;
};

} // namespace vexlin

#endif
