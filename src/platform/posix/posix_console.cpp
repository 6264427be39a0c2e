#include "platform/posix/posix_console.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <langinfo.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include "platform/posix/interrupt_state.h"
#include "platform/posix/posix_file_io.h"
#include "text/cp437_text.h"
#include "text/pc_colors.h"

namespace vexlin {

namespace {

/// Output beyond this many bytes is written out at once rather than kept.
constexpr std::size_t flushThresholdBytes = 8192;

bool isUtf8Codeset(std::string_view codeset) {
    return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

constexpr char escape = '\x1b';

/// How many bytes the key sequence at the start of bytes (an ESC) takes, or nothing while bytes
/// end before that is known: ESC "[", its parameter and intermediate bytes and its final byte
/// (with the Linux console's ESC "[" "[" and one letter for F1 to F5); ESC "O" and one byte;
/// otherwise 1, the ESC alone, after which the next byte counts by itself.
std::optional<std::size_t> keySequenceLength(std::string_view bytes) {
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    if (bytes[1] == 'O') {
        return bytes.size() >= 3 ? std::optional<std::size_t>(3) : std::nullopt;
    }
    if (bytes[1] != '[') {
        return 1;
    }
    if (bytes.size() >= 3 && bytes[2] == '[') {
        return bytes.size() >= 4 ? std::optional<std::size_t>(4) : std::nullopt;
    }
    // Parameter and intermediate bytes lie below 0x40; the final byte ends the sequence.
    for (std::size_t end = 2; end < bytes.size(); ++end) {
        if (bytes[end] >= 0x40 && bytes[end] <= 0x7E) {
            return end + 1;
        }
    }
    return std::nullopt;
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
            // A sequence cut off by the end of the line runs to that end.
            position += keySequenceLength(raw.substr(position)).value_or(raw.size() - position);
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

PosixConsole::PosixConsole(int keyboardFd, int screenFd, TerminalEncoding textEncoding,
                           int diagnosticFd, Output output)
    : inputFd(keyboardFd), outputFd(screenFd), errorFd(diagnosticFd), encoding(textEncoding) {
    inputIsTerminal = isatty(inputFd) == 1 && tcgetattr(inputFd, &startModes) == 0;
    outputIsTerminal =
        output == Output::Detect ? isatty(outputFd) == 1 : output == Output::Terminal;
    modesInUse = startModes;
    if (inputIsTerminal) {
        setInterruptTerminalModes(inputFd, &startModes);
    }
}

PosixConsole::~PosixConsole() {
    flush();
}

void PosixConsole::clearScreen() {
    picture.fill(Cell{});
    cursorColumn = 1;
    cursorRow = 1;
    wrapPending = false;
    append("\x1b[2J\x1b[H");
}

void PosixConsole::moveCursor(int column, int row) {
    cursorColumn = std::clamp(column, 1, screenColumns);
    cursorRow = std::clamp(row, 1, screenRows);
    wrapPending = false;
    if (drawsOnTerminal()) {
        append("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    }
}

void PosixConsole::setTextColor(int color) {
    currentColor = color & 0x0F;
    if (drawsOnTerminal()) {
        append(pcColorSequence(currentColor));
    }
}

void PosixConsole::write(std::string_view text) {
    for (const char character : text) {
        pictureText(character);
    }
    // The progress line is written for every file of a listing, so output that is no terminal
    // is spared the glyphs it never shows.
    if (!drawsOnTerminal()) {
        return;
    }
    std::string shown;
    shown.reserve(text.size());
    for (const char character : text) {
        appendGlyph(shown, character);
    }
    append(shown);
}

void PosixConsole::lineEnd() {
    cursorColumn = 1;
    wrapPending = false;
    pictureLineFeed();
    append("\r\n");
}

void PosixConsole::hideCursor() {
    cursorHidden = true;
    append("\x1b[?25l");
}

void PosixConsole::showCursor() {
    cursorHidden = false;
    append("\x1b[?25h");
}

std::optional<char> PosixConsole::readKey() {
    flush();
    if (!inputIsTerminal) {
        return readWholeKey();
    }
    termios modes{};
    if (tcgetattr(inputFd, &modes) != 0) {
        return readWholeKey();
    }
    termios raw = modes;
    // ISIG stays on so that Ctrl-C still interrupts.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    useModes(raw);
    const std::optional<char> key = readWholeKey();
    useModes(modes);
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
            useModes(cooked);
        }
        line = readRawLine();
        if (haveModes) {
            useModes(modes);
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
        useModes(startModes);
    }
    currentColor = -1;
    cursorHidden = false;
    if (outputIsTerminal) {
        append("\x1b[0m\x1b[?25h");
    } else if (!plainShown) {
        pending = plainScreen();
        plainShown = true;
        plainTail.clear();
    }
    flush();
}

std::string PosixConsole::plainScreen() const {
    std::string out;
    for (int row = 1; row <= screenRows; ++row) {
        int lastUsed = 0;
        for (int column = 1; column <= screenColumns; ++column) {
            if (cellAt(column, row).glyph != ' ') {
                lastUsed = column;
            }
        }
        if (lastUsed == 0) {
            continue;
        }
        for (int column = 1; column <= lastUsed; ++column) {
            appendGlyph(out, cellAt(column, row).glyph);
        }
        out += "\r\n";
    }
    for (const std::string& line : plainTail) {
        for (const char byte : line) {
            appendGlyph(out, byte);
        }
        out += "\r\n";
    }
    return out;
}

void PosixConsole::writeNote(std::string_view line) {
    // The run waits now: what the screen has so far shows while it does.
    flush();
    std::string shown;
    for (const char byte : line) {
        appendGlyph(shown, byte);
    }
    if (!outputIsTerminal) {
        writeAll(outputFd, shown + "\r\n");
    }
    if (!outputIsTerminal || isatty(errorFd) != 1) {
        flush();
        writeAll(errorFd, "vexlin: " + shown + "\n");
    }
}

void PosixConsole::reportEnd(std::string_view message, std::string_view detail) {
    if (!outputIsTerminal && !detail.empty()) {
        plainTail.emplace_back(detail);
    }
    // Where the standard error is the terminal that shows the screen, the screen says it.
    if (outputIsTerminal && isatty(errorFd) == 1) {
        return;
    }
    std::string text;
    const auto addLine = [&](std::string_view line) {
        text += "vexlin: ";
        for (const char byte : line) {
            appendGlyph(text, byte);
        }
        text += '\n';
    };
    std::size_t start = 0;
    while (start < message.size()) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        if (end > start) {
            addLine(message.substr(start, end - start));
        }
        start = end + 1;
    }
    if (!detail.empty()) {
        addLine(detail);
    }
    flush();
    writeAll(errorFd, text);
}

void PosixConsole::writeDiagnostic(std::string_view line) {
    // The screen so far first, so that both streams on one terminal show in the order written.
    flush();
    std::string text(line);
    text += '\n';
    writeAll(errorFd, text);
}

void PosixConsole::flush() {
    if (takeContinuedAfterStop()) {
        resumeAfterStop();
    }
    // A screen that cannot be written to has nobody to report to; the output is dropped.
    writeAll(outputFd, pending);
    pending.clear();
}

bool PosixConsole::drawsOnTerminal() {
    if (!outputIsTerminal) {
        plainShown = false;
    }
    return outputIsTerminal;
}

void PosixConsole::append(std::string_view bytes) {
    if (!outputIsTerminal) {
        // The picture holds the screen; restore() writes its text.
        plainShown = false;
        return;
    }
    pending += bytes;
    if (pending.size() > flushThresholdBytes) {
        flush();
    }
}

std::optional<char> PosixConsole::readByte() {
    char byte = 0;
    for (;;) {
        // A continue from a stop while waiting redraws the screen first.
        flush();
        if (!waitForInput()) {
            continue;
        }
        const ssize_t result = ::read(inputFd, &byte, 1);
        if (result == 1) {
            if (byte == '\n') {
                ++lineEndsRead;
            }
            return byte;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        return std::nullopt;
    }
}

std::optional<char> PosixConsole::readWholeKey() {
    const std::optional<char> first = readByte();
    if (first != escape) {
        return first;
    }
    std::string sequence(1, escape);
    for (;;) {
        if (const std::optional<std::size_t> length = keySequenceLength(sequence)) {
            // After a lone ESC the byte that follows it is the key.
            return *length < sequence.size() ? sequence.back() : escape;
        }
        const std::optional<char> next = readByte();
        if (!next) {
            // The input ended inside the sequence: what came of it is one key.
            return escape;
        }
        sequence += *next;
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

bool PosixConsole::waitForInput() {
    // The stop signals are blocked from the test of the notice to the wait, which lets them in
    // again, so that a continue is never missed between the two.
    const sigset_t stopSignals = stopSignalSet();
    sigset_t previous{};
    sigprocmask(SIG_BLOCK, &stopSignals, &previous);
    bool ready = false;
    if (takeContinuedAfterStop()) {
        resumeAfterStop();
    } else {
        pollfd input{inputFd, POLLIN, 0};
        const int result = ppoll(&input, 1, nullptr, &previous);
        // An error other than an interruption is left to the read to report.
        ready = result > 0 || (result < 0 && errno != EINTR);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return ready;
}

void PosixConsole::useModes(const termios& modes) {
    modesInUse = modes;
    tcsetattr(inputFd, TCSANOW, &modes);
}

void PosixConsole::resumeAfterStop() {
    if (inputIsTerminal) {
        tcsetattr(inputFd, TCSANOW, &modesInUse);
    }
    // The picture already holds what is pending.
    if (outputIsTerminal) {
        pending = redrawing();
    }
}

std::string PosixConsole::redrawing() const {
    std::string out = "\x1b[0m\x1b[2J";
    int color = -1;
    const auto setColor = [&](int wanted) {
        if (wanted != color) {
            out += wanted < 0 ? "\x1b[39m" : pcColorSequence(wanted);
            color = wanted;
        }
    };
    for (int row = 1; row <= screenRows; ++row) {
        int lastUsed = 0;
        for (int column = 1; column <= screenColumns; ++column) {
            // A blank written in a colour is kept too: the colour is part of the cell.
            const Cell& cell = cellAt(column, row);
            if (cell.glyph != ' ' || cell.color != -1) {
                lastUsed = column;
            }
        }
        if (lastUsed == 0) {
            continue;
        }
        out += "\x1b[" + std::to_string(row) + ";1H";
        for (int column = 1; column <= lastUsed; ++column) {
            const Cell& cell = cellAt(column, row);
            setColor(cell.color);
            appendGlyph(out, cell.glyph);
        }
    }
    if (wrapPending) {
        // Writing the last column again leaves the terminal waiting to wrap, as it was.
        out += "\x1b[" + std::to_string(cursorRow) + ";" + std::to_string(screenColumns) + "H";
        const Cell& cell = cellAt(screenColumns, cursorRow);
        setColor(cell.color);
        appendGlyph(out, cell.glyph);
    } else {
        out += "\x1b[" + std::to_string(cursorRow) + ";" + std::to_string(cursorColumn) + "H";
    }
    setColor(currentColor);
    out += cursorHidden ? "\x1b[?25l" : "\x1b[?25h";
    return out;
}

void PosixConsole::appendGlyph(std::string& out, char byte) const {
    const auto code = static_cast<std::uint8_t>(byte);
    // CR keeps its DOS meaning; every other byte is a glyph, so no byte of a BBS file can
    // reach the terminal as a control sequence.
    if (code == 0x0D) {
        out += '\r';
    } else if (encoding == TerminalEncoding::Utf8) {
        out += cp437GlyphUtf8(code);
    } else if (code < 0x20 || code == 0x7F) {
        out += '?';
    } else {
        out += byte;
    }
}

PosixConsole::Cell& PosixConsole::cellAt(int column, int row) {
    return picture[static_cast<std::size_t>((row - 1) * screenColumns + (column - 1))];
}

const PosixConsole::Cell& PosixConsole::cellAt(int column, int row) const {
    return picture[static_cast<std::size_t>((row - 1) * screenColumns + (column - 1))];
}

void PosixConsole::pictureLineFeed() {
    if (cursorRow < screenRows) {
        ++cursorRow;
        return;
    }
    std::copy(picture.begin() + screenColumns, picture.end(), picture.begin());
    std::fill(picture.end() - screenColumns, picture.end(), Cell{});
}

void PosixConsole::pictureText(char byte) {
    if (byte == '\r') {
        cursorColumn = 1;
        wrapPending = false;
        return;
    }
    if (wrapPending) {
        cursorColumn = 1;
        wrapPending = false;
        pictureLineFeed();
    }
    cellAt(cursorColumn, cursorRow) = Cell{byte, static_cast<signed char>(currentColor)};
    if (cursorColumn == screenColumns) {
        wrapPending = true;
    } else {
        ++cursorColumn;
    }
}

} // namespace vexlin
