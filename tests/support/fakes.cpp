#include "support/fakes.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "platform/posix/posix_file_system.h"

namespace vexlin {

std::string EventLog::joined() const {
    std::string text;
    for (const std::string& entry : list) {
        text += entry;
        text += '\n';
    }
    return text;
}

std::string transcriptBytes(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += byte;
        } else if (code >= 0x20 && code < 0x7F) {
            text += byte;
        } else {
            std::array<char, 5> spelled{};
            std::snprintf(spelled.data(), spelled.size(), "\\x%02X", static_cast<unsigned>(code));
            text += spelled.data();
        }
    }
    return text;
}

namespace {

/// Bytes in double quotes, spelled for the transcript.
std::string quoted(std::string_view bytes) {
    std::string text = "\"";
    text += transcriptBytes(bytes);
    text += '"';
    return text;
}

} // namespace

FakeConsole::FakeConsole(EventLog* sharedLog) : log(sharedLog) {}

void FakeConsole::note(std::string entry) {
    if (log != nullptr) {
        log->add(entry);
    }
    operations.push_back(std::move(entry));
}

void FakeConsole::clearScreen() {
    note("clear");
    for (auto& line : cells) {
        line.fill(Cell{' ', color});
    }
    column = 1;
    row = 1;
}

void FakeConsole::moveCursor(int newColumn, int newRow) {
    note("move " + std::to_string(newColumn) + "," + std::to_string(newRow));
    column = std::clamp(newColumn, 1, columns);
    row = std::clamp(newRow, 1, rows);
}

void FakeConsole::setTextColor(int newColor) {
    note("color " + std::to_string(newColor));
    color = newColor;
}

void FakeConsole::nextRow() {
    column = 1;
    if (row < rows) {
        ++row;
        return;
    }
    std::move(cells.begin() + 1, cells.end(), cells.begin());
    cells.back().fill(Cell{' ', color});
}

void FakeConsole::put(char byte) {
    if (byte == '\r') {
        column = 1;
        return;
    }
    cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] =
        Cell{byte, color};
    if (column < columns) {
        ++column;
    } else {
        nextRow();
    }
}

void FakeConsole::write(std::string_view text) {
    note("write " + quoted(text));
    for (const char byte : text) {
        put(byte);
    }
}

void FakeConsole::lineEnd() {
    note("lineEnd");
    nextRow();
}

void FakeConsole::hideCursor() {
    note("hideCursor");
    visible = false;
}

void FakeConsole::showCursor() {
    note("showCursor");
    visible = true;
}

std::optional<char> FakeConsole::readKey() {
    if (inputPosition >= input.size()) {
        note("readKey end");
        return std::nullopt;
    }
    const char key = input[inputPosition++];
    note("readKey " + quoted(std::string_view(&key, 1)));
    return key;
}

std::optional<std::string> FakeConsole::readLine() {
    if (inputPosition >= input.size()) {
        note("readLine end");
        return std::nullopt;
    }
    std::string line;
    while (inputPosition < input.size()) {
        const char key = input[inputPosition++];
        if (key == '\r') {
            break;
        }
        if (key == '\x08' || key == '\x7F') {
            if (!line.empty()) {
                line.pop_back();
            }
        } else {
            line += key;
        }
    }
    note("readLine " + quoted(line));
    // The echo goes through the screen like typed text, so it shows where the cursor was.
    for (const char byte : line) {
        put(byte);
    }
    nextRow();
    return line;
}

void FakeConsole::restore() {
    note("restore");
    ++restores;
    visible = true;
}

int FakeConsole::inputLineNumber() const {
    const auto read = input.begin() + static_cast<std::ptrdiff_t>(inputPosition);
    return 1 + static_cast<int>(std::count(input.begin(), read, '\r'));
}

void FakeConsole::writeDiagnostic(std::string_view line) {
    note("diagnostic " + quoted(line));
    diagnosticLines.emplace_back(line);
}

void FakeConsole::queueKeys(std::string_view keys) {
    input.append(keys);
}

void FakeConsole::queueLine(std::string_view line) {
    input.append(line);
    input += '\r';
}

std::string FakeConsole::textAt(int fromColumn, int atRow, int length) const {
    std::string text;
    if (atRow < 1 || atRow > rows) {
        return text;
    }
    for (int at = std::max(fromColumn, 1); at < fromColumn + length && at <= columns; ++at) {
        text += cells[static_cast<std::size_t>(atRow - 1)][static_cast<std::size_t>(at - 1)].byte;
    }
    return text;
}

std::string FakeConsole::rowText(int atRow) const {
    std::string text = textAt(1, atRow, columns);
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string FakeConsole::screenText() const {
    std::string text;
    for (int at = 1; at <= rows; ++at) {
        text += rowText(at);
        text += '\n';
    }
    return text;
}

int FakeConsole::colorAt(int atColumn, int atRow) const {
    if (atColumn < 1 || atColumn > columns || atRow < 1 || atRow > rows) {
        return -1;
    }
    return cells[static_cast<std::size_t>(atRow - 1)][static_cast<std::size_t>(atColumn - 1)].color;
}

void FakeTiming::tone(int frequencyHz, int durationMilliseconds) {
    toneCalls.push_back(ToneCall{frequencyHz, durationMilliseconds});
    if (log != nullptr) {
        log->add("tone " + std::to_string(frequencyHz) + " " +
                 std::to_string(durationMilliseconds));
    }
}

void FakeTiming::wait(int milliseconds) {
    waitCalls.push_back(milliseconds);
    if (log != nullptr) {
        log->add("wait " + std::to_string(milliseconds));
    }
}

int FakeTiming::totalWaitMilliseconds() const {
    return std::accumulate(waitCalls.begin(), waitCalls.end(), 0);
}

CalendarDate FakeClock::today() {
    ++calls;
    return date;
}

ChildOutcome FakeProcessRunner::run(const std::vector<std::string>& arguments,
                                    std::string_view workingDirectory, const ChildLimits& limits) {
    callList.push_back(ProcessCall{arguments, std::string(workingDirectory), limits});
    if (log != nullptr) {
        std::string entry = "run";
        for (const std::string& argument : arguments) {
            entry += ' ';
            entry += argument;
        }
        entry += " in ";
        entry += workingDirectory;
        log->add(std::move(entry));
    }
    if (action) {
        // A copy, which stays valid when the action starts another run and the list grows.
        const ProcessCall call = callList.back();
        action(call);
    }
    return outcome;
}

Result<void> FakeProgramFile::storeBlock(const void* blockInImage,
                                         std::span<const std::uint8_t> block) {
    blocks.emplace_back(block.begin(), block.end());
    lastImageAddress = blockInImage;
    if (log != nullptr) {
        log->add("storeBlock " + std::to_string(block.size()) + " bytes");
    }
    return result == 0 ? Result<void>() : Result<void>(SystemError{result});
}

FakePlatform::FakePlatform()
    : ownedFileSystem(std::make_unique<PosixFileSystem>()), services{
                                                                console,       timing,
                                                                clock,         *ownedFileSystem,
                                                                processRunner, programFile} {}

FakePlatform::FakePlatform(FileSystem& fileSystem)
    : services{console, timing, clock, fileSystem, processRunner, programFile} {}

} // namespace vexlin
