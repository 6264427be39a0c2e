#ifndef VEXLIN_TESTS_SUPPORT_FAKES_H
#define VEXLIN_TESTS_SUPPORT_FAKES_H

// Fakes of the platform services, for the tests and the fuzz targets alike; the fuzz targets
// build them with clang and libFuzzer, so they use no GoogleTest.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace vexlin {

/// One ordered record of what several fakes were asked to do, so a test can check the order of
/// screen output, tones and waits (the error beep before the message, for instance).
class EventLog {
public:
    /// Appends one entry.
    void add(std::string entry) { list.push_back(std::move(entry)); }
    /// The entries in the order they were added.
    const std::vector<std::string>& entries() const { return list; }
    /// The entries, one per line: for failure messages.
    std::string joined() const;
    /// Forgets all entries.
    void clear() { list.clear(); }

private:
    /// The entries.
    std::vector<std::string> list;
};

/// Spells bytes for a transcript: printable ASCII as it is, '"' and '\' escaped, others as \xNN.
std::string transcriptBytes(std::string_view bytes);

/// An 80x25 PC text screen in memory with a keyboard fed from a queue. Each cell holds a code page
/// 437 byte and a colour; the screen starts blank in light grey (7) with the cursor visible at
/// column 1 of row 1. Writing the 80th column moves the cursor to the start of the next row, and
/// going below row 25 scrolls the screen up one row, as the PC's text screen does.
///
/// Transcript entries: "clear", "move C,R", "color N", "write \"TEXT\"", "lineEnd",
/// "hideCursor", "showCursor", "readKey \"K\"", "readKey end", "readLine \"TEXT\"", "readLine end",
/// "restore", "diagnostic \"LINE\"" (bytes spelled by transcriptBytes).
class FakeConsole : public Console {
public:
    /// The number of columns.
    static constexpr int columns = 80;
    /// The number of rows.
    static constexpr int rows = 25;
    /// The colour the screen starts in.
    static constexpr int initialColor = 7;

    /// A blank screen; entries also go to log when one is given.
    explicit FakeConsole(EventLog* sharedLog = nullptr);

    /// Blanks every cell in the current colour; cursor to column 1 of row 1.
    void clearScreen() override;
    /// Moves the cursor, held inside the screen (the transcript keeps the values asked for).
    void moveCursor(int column, int row) override;
    /// Selects the colour of what is written next.
    void setTextColor(int color) override;
    /// Puts each byte at the cursor in the current colour and moves on; CR goes to column 1.
    void write(std::string_view text) override;
    /// Cursor to column 1 of the next row, scrolling below row 25.
    void lineEnd() override;
    /// Marks the cursor invisible.
    void hideCursor() override;
    /// Marks the cursor visible.
    void showCursor() override;
    /// Takes the next byte of the queued input; empty when the queue is empty.
    std::optional<char> readKey() override;
    /// Takes queued bytes up to and including the next CR (without it in the result; a backspace,
    /// 0x08 or 0x7F, removes the byte before it), echoes the line and ends it with lineEnd. When
    /// the queue runs out before a CR, what was taken is the line; empty when the queue is empty.
    std::optional<std::string> readLine() override;
    /// Counts the call and makes the cursor visible.
    void restore() override;
    /// True (keys typed at a terminal) unless setReadsFromTerminal(false) was called.
    bool readsFromTerminal() const override { return fromTerminal; }
    /// One more than the CRs (the fake's Enter) taken from the input so far.
    int inputLineNumber() const override;
    /// Keeps the line among diagnostics().
    void writeDiagnostic(std::string_view line) override;
    /// Keeps the message and the detail among reports().
    void reportEnd(std::string_view message, std::string_view detail) override {
        endReports.push_back({std::string(message), std::string(detail)});
    }
    /// Keeps the line among notes().
    void writeNote(std::string_view line) override { noteLines.emplace_back(line); }
    /// Every line writeNote was given, in order.
    const std::vector<std::string>& notes() const { return noteLines; }
    /// What reportEnd was told, in order: the message and the detail.
    const std::vector<std::pair<std::string, std::string>>& reports() const { return endReports; }

    /// Makes the input a terminal's (true) or a pipe's (false).
    void setReadsFromTerminal(bool terminal) { fromTerminal = terminal; }
    /// Every line written to the standard error, in order.
    const std::vector<std::string>& diagnostics() const { return diagnosticLines; }

    /// Appends bytes to the input, as typed keys.
    void queueKeys(std::string_view keys);
    /// Appends a line and its Enter (CR) to the input.
    void queueLine(std::string_view line);
    /// The number of queued bytes not read yet.
    std::size_t pendingInput() const { return input.size() - inputPosition; }

    /// The bytes of a row (1-based), trailing blanks removed.
    std::string rowText(int row) const;
    /// The bytes of length cells from column, row (1-based), blanks kept.
    std::string textAt(int column, int row, int length) const;
    /// All rows, trimmed, each followed by "\n": for failure messages.
    std::string screenText() const;
    /// The colour of a cell (1-based); -1 outside the screen.
    int colorAt(int column, int row) const;
    /// The cursor's row, 1-based.
    int cursorRow() const { return row; }
    /// The cursor's column, 1-based.
    int cursorColumn() const { return column; }
    /// True when the cursor is visible.
    bool cursorVisible() const { return visible; }
    /// The colour the next write uses.
    int currentColor() const { return color; }
    /// How many times restore() was called.
    int restoreCount() const { return restores; }
    /// Every operation in order, as described above.
    const std::vector<std::string>& transcript() const { return operations; }

private:
    /// One character cell.
    struct Cell {
        /// The code page 437 byte shown.
        char byte = ' ';
        /// Its colour, 0..15.
        int color = initialColor;
    };
    /// Records an operation in the transcript and the shared log.
    void note(std::string entry);
    /// Moves to column 1 of the next row, scrolling at the bottom.
    void nextRow();
    /// Puts one byte at the cursor and moves on.
    void put(char byte);

    /// The screen, row by row.
    std::array<std::array<Cell, columns>, rows> cells{};
    /// The cursor's column, 1-based.
    int column = 1;
    /// The cursor's row, 1-based.
    int row = 1;
    /// The colour of the next write.
    int color = initialColor;
    /// Whether the cursor shows.
    bool visible = true;
    /// The number of restore() calls.
    int restores = 0;
    /// Every byte queued as input.
    std::string input;
    /// The first byte of input not read yet.
    std::size_t inputPosition = 0;
    /// What readsFromTerminal() gives.
    bool fromTerminal = true;
    /// The lines written to the standard error.
    std::vector<std::string> diagnosticLines;
    std::vector<std::pair<std::string, std::string>> endReports;
    std::vector<std::string> noteLines;
    /// The transcript.
    std::vector<std::string> operations;
    /// The shared log, or null.
    EventLog* log = nullptr;
};

/// One tone asked of the timing service.
struct ToneCall {
    /// The pitch asked for.
    int frequencyHz = 0;
    /// How long the tone was to sound.
    int durationMilliseconds = 0;
    /// Field-wise equality.
    friend bool operator==(const ToneCall&, const ToneCall&) = default;
};

/// Records tones and waits without sounding or sleeping. Log entries: "tone HZ MS", "wait MS".
class FakeTiming : public Timing {
public:
    /// Entries also go to log when one is given.
    explicit FakeTiming(EventLog* sharedLog = nullptr) : log(sharedLog) {}
    /// Records the tone.
    void tone(int frequencyHz, int durationMilliseconds) override;
    /// Records the wait.
    void wait(int milliseconds) override;
    /// The tones in order.
    const std::vector<ToneCall>& tones() const { return toneCalls; }
    /// The waits in order, in milliseconds.
    const std::vector<int>& waits() const { return waitCalls; }
    /// The sum of all waits.
    int totalWaitMilliseconds() const;

private:
    /// The tones in order.
    std::vector<ToneCall> toneCalls;
    /// The waits in order.
    std::vector<int> waitCalls;
    /// The shared log, or null.
    EventLog* log = nullptr;
};

/// A system date that the test sets.
class FakeClock : public Clock {
public:
    /// Starts on the given date.
    explicit FakeClock(CalendarDate startDate = CalendarDate{2024, 6, 15}) : date(startDate) {}
    /// The date set, counting the call.
    CalendarDate today() override;
    /// Sets the date that today() gives.
    void setToday(CalendarDate newDate) { date = newDate; }
    /// How many times today() was called.
    int callCount() const { return calls; }

private:
    /// What today() gives.
    CalendarDate date;
    /// The number of today() calls.
    int calls = 0;
};

/// One start of an outside program, as the fake process runner received it.
struct ProcessCall {
    /// The argument vector, the program first.
    std::vector<std::string> arguments;
    /// The host directory the program was to run in.
    std::string workingDirectory;
    /// The bounds it was to run under.
    ChildLimits limits;
};

/// Records each program start and, instead of running anything, calls an optional action (to drop
/// the file that the real program would have made, say) and returns the chosen outcome. The
/// outcome is read after the action, so an action may change it for its own call. Log entry:
/// "run ARG0 ARG1 ... in DIR".
class FakeProcessRunner : public ProcessRunner {
public:
    /// Entries also go to log when one is given.
    explicit FakeProcessRunner(EventLog* sharedLog = nullptr) : log(sharedLog) {}
    /// Records the call, runs the action, returns the outcome.
    ChildOutcome run(const std::vector<std::string>& arguments, std::string_view workingDirectory,
                     const ChildLimits& limits) override;
    /// Sets what run() returns (Exited at first).
    void setOutcome(ChildOutcome newOutcome) { outcome = newOutcome; }
    /// Sets the action run on each call; an empty function runs nothing.
    void setAction(std::function<void(const ProcessCall&)> newAction) {
        action = std::move(newAction);
    }
    /// Every call in order.
    const std::vector<ProcessCall>& calls() const { return callList; }

private:
    /// Every call in order.
    std::vector<ProcessCall> callList;
    /// Run on each call when set.
    std::function<void(const ProcessCall&)> action;
    /// What run() returns.
    ChildOutcome outcome = ChildOutcome::Exited;
    /// The shared log, or null.
    EventLog* log = nullptr;
};

/// A program file that keeps the blocks handed to it and reports a chosen result. Log entry:
/// "storeBlock N bytes".
class FakeProgramFile : public ProgramFile {
public:
    /// A program file at the given path; entries also go to log when one is given.
    explicit FakeProgramFile(std::string programPath = "/opt/vexlin/bin/vexlin",
                             EventLog* sharedLog = nullptr)
        : filePath(std::move(programPath)), log(sharedLog) {}
    /// The path given at construction.
    std::string path() override { return filePath; }
    /// Keeps a copy of block and where it lies in the image; returns the chosen result.
    Result<void> storeBlock(const void* blockInImage, std::span<const std::uint8_t> block) override;
    /// Sets what storeBlock() returns (0, success, at first).
    void setResult(int errorNumber) { result = errorNumber; }
    /// Every block stored, in order.
    const std::vector<std::vector<std::uint8_t>>& storedBlocks() const { return blocks; }
    /// The image address handed with the last block; null before any call.
    const void* lastBlockInImage() const { return lastImageAddress; }

private:
    /// What path() gives.
    std::string filePath;
    /// Every block stored, in order.
    std::vector<std::vector<std::uint8_t>> blocks;
    /// The image address of the last block.
    const void* lastImageAddress = nullptr;
    /// What storeBlock() returns.
    int result = 0;
    /// The shared log, or null.
    EventLog* log = nullptr;
};

/// A set of fakes with a file system, all writing to one shared event log, bundled as a
/// Platform.
class FakePlatform {
public:
    /// Fakes around its own PosixFileSystem, which takes the directory current now as the
    /// start-up directory (so change into the test's directory first).
    FakePlatform();
    /// Fakes around the given file system (a MemoryFileSystem of memory_file_system.h, say),
    /// which must outlive this object.
    explicit FakePlatform(FileSystem& fileSystem);
    /// Not copyable: the platform refers to the members.
    FakePlatform(const FakePlatform&) = delete;
    /// Not assignable.
    FakePlatform& operator=(const FakePlatform&) = delete;

    /// The services as one set of references.
    Platform& platform() { return services; }
    /// The file system in use.
    FileSystem& fileSystem() { return services.fileSystem; }

    /// The shared record of console operations, tones, waits, program starts and stores.
    EventLog log;
    /// The screen and keyboard.
    FakeConsole console{&log};
    /// Tones and waits.
    FakeTiming timing{&log};
    /// The system date.
    FakeClock clock;
    /// Outside programs.
    FakeProcessRunner processRunner{&log};
    /// The program's own file.
    FakeProgramFile programFile{"/opt/vexlin/bin/vexlin", &log};

private:
    /// The file system made by the default constructor, else null.
    std::unique_ptr<FileSystem> ownedFileSystem;
    /// The references handed out by platform().
    Platform services;
};

} // namespace vexlin

#endif
