#include "platform/posix/posix_console.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <langinfo.h>
#include <string_view>
#include <unistd.h>

#include "platform/posix/cp437_text.h"
#include "platform/posix/interrupt_state.h"

namespace vexlin {

namespace {

/// Output beyond this many bytes is written out at once rather than kept.
constexpr std::size_t flushThresholdBytes = 8192;

/// The ANSI colour index of each of the eight base PC colours.
constexpr std::array<int, 8> ansiColorOfPcColor = {0, 4, 2, 6, 1, 5, 3, 7};

bool isUtf8Codeset(std::string_view codeset) {
    return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

constexpr char escape = '\x1b';

/// How many bytes the key sequence that starts with the ESC at raw[start] takes: ESC "[", its
/// parameter and intermediate bytes and its final byte (with the Linux console's ESC "[" "["
/// and one letter for F1 to F5); ESC "O" and one byte; otherwise the ESC alone, after which the
/// next byte counts by itself. A sequence cut off by the end of the line runs to that end.
std::size_t keySequenceLength(std::string_view raw, std::size_t start) {
    std::size_t end = start + 1;
    if (end >= raw.size()) {
        return end - start;
    }
    if (raw[end] == 'O') {
        return std::min(end + 2, raw.size()) - start;
    }
    if (raw[end] != '[') {
        return end - start;
    }
    ++end;
    if (end < raw.size() && raw[end] == '[') {
        return std::min(end + 2, raw.size()) - start;
    }
    // Parameter and intermediate bytes lie below 0x40; the final byte ends the sequence.
    while (end < raw.size() && !(raw[end] >= 0x40 && raw[end] <= 0x7E)) {
        ++end;
    }
    return std::min(end + 1, raw.size()) - start;
}

/// What a typed line holds of text: the sequences of cursor and function keys are dropped whole
/// and every other control byte (NUL, Tab, DEL, ...) is dropped, so that a name typed at a
/// prompt never holds bytes that are not characters.
std::string typedText(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t position = 0; position < raw.size();) {
        const auto byte = static_cast<std::uint8_t>(raw[position]);
        if (raw[position] == escape) {
            position += keySequenceLength(raw, position);
            continue;
        }
        if (byte >= 0x20 && byte != 0x7F) {
            text += raw[position];
        }
        ++position;
    }
    return text;
}

} // namespace

TerminalEncoding localeTerminalEncoding() {
    static const TerminalEncoding encoding = [] {
        std::setlocale(LC_CTYPE, "");
        const char* codeset = nl_langinfo(CODESET);
        return codeset != nullptr && isUtf8Codeset(codeset) ? TerminalEncoding::Utf8
                                                            : TerminalEncoding::EightBit;
    }();
    return encoding;
}

PosixConsole::PosixConsole(int keyboardFd, int screenFd, TerminalEncoding textEncoding)
    : inputFd(keyboardFd), outputFd(screenFd), encoding(textEncoding) {
    inputIsTerminal = isatty(inputFd) == 1 && tcgetattr(inputFd, &startModes) == 0;
    if (inputIsTerminal) {
        setInterruptTerminalModes(inputFd, &startModes);
    }
    setLiveConsole(this);
}

PosixConsole::~PosixConsole() {
    flush();
    clearLiveConsole(this);
}

void PosixConsole::clearScreen() {
    append("\x1b[2J\x1b[H");
}

void PosixConsole::moveCursor(int column, int row) {
    append("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void PosixConsole::setTextColor(int color) {
    const int pcColor = color & 0x0F;
    const int ansiColor = ansiColorOfPcColor[static_cast<std::size_t>(pcColor & 0x07)];
    append((pcColor < 8 ? "\x1b[3" : "\x1b[9") + std::to_string(ansiColor) + "m");
}

void PosixConsole::write(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<std::uint8_t>(character);
        // CR keeps its DOS meaning; every other byte is a glyph, so no byte of a BBS file can
        // reach the terminal as a control sequence.
        if (byte == 0x0D) {
            shown += '\r';
        } else if (encoding == TerminalEncoding::Utf8) {
            shown += cp437GlyphUtf8(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += '?';
        } else {
            shown += character;
        }
    }
    append(shown);
}

void PosixConsole::lineEnd() {
    append("\r\n");
}

void PosixConsole::hideCursor() {
    append("\x1b[?25l");
}

void PosixConsole::showCursor() {
    append("\x1b[?25h");
}

std::optional<char> PosixConsole::readKey() {
    flush();
    if (!inputIsTerminal) {
        return readByte();
    }
    termios modes{};
    if (tcgetattr(inputFd, &modes) != 0) {
        return readByte();
    }
    termios raw = modes;
    // ISIG stays on so that Ctrl-C still interrupts.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(inputFd, TCSANOW, &raw);
    const std::optional<char> key = readByte();
    tcsetattr(inputFd, TCSANOW, &modes);
    return key;
}

std::optional<std::string> PosixConsole::readLine() {
    flush();
    std::optional<std::string> line;
    if (inputIsTerminal) {
        termios modes{};
        const bool haveModes = tcgetattr(inputFd, &modes) == 0;
        if (haveModes) {
            termios cooked = modes;
            cooked.c_lflag |= static_cast<tcflag_t>(ICANON | ECHO);
            tcsetattr(inputFd, TCSANOW, &cooked);
        }
        line = readRawLine();
        if (haveModes) {
            tcsetattr(inputFd, TCSANOW, &modes);
        }
    } else {
        line = readRawLine();
    }
    if (!line) {
        return std::nullopt;
    }
    std::string converted = utf8ToCp437(typedText(*line));
    if (!inputIsTerminal) {
        // No terminal echoed the typing, so the screen of a scripted run shows it this way.
        write(converted);
        lineEnd();
        flush();
    }
    return converted;
}

void PosixConsole::restore() {
    if (inputIsTerminal) {
        tcsetattr(inputFd, TCSANOW, &startModes);
    }
    append("\x1b[0m\x1b[?25h");
    flush();
}

void PosixConsole::flush() {
    std::size_t written = 0;
    while (written < pending.size()) {
        const ssize_t result =
            ::write(outputFd, pending.data() + written, pending.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    pending.clear();
}

void PosixConsole::append(std::string_view bytes) {
    pending += bytes;
    if (pending.size() > flushThresholdBytes) {
        flush();
    }
}

std::optional<char> PosixConsole::readByte() {
    char byte = 0;
    for (;;) {
        const ssize_t result = ::read(inputFd, &byte, 1);
        if (result == 1) {
            return byte;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        return std::nullopt;
    }
}

std::optional<std::string> PosixConsole::readRawLine() {
    std::string line;
    bool gotAny = false;
    for (;;) {
        const std::optional<char> byte = readByte();
        if (!byte) {
            break;
        }
        gotAny = true;
        if (*byte == '\n') {
            break;
        }
        line += *byte;
    }
    if (!gotAny) {
        return std::nullopt;
    }
    return line;
}

} // namespace vexlin
