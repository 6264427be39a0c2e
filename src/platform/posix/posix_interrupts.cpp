#include "platform/interrupts.h"

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/interrupt_state.h"
#include "platform/posix/posix_console.h"

namespace vexlin {

namespace {

constexpr std::size_t slotCount = 4;

// Everything the handler reads lives in static storage, so it needs neither allocation nor
// locks; writers block the interrupting signals while they change it.
char cleanupPaths[slotCount][PATH_MAX] = {};
volatile std::sig_atomic_t childProcessId = 0;
volatile std::sig_atomic_t savedTerminalFd = -1;
termios savedTerminalModes{};
PosixConsole* liveConsolePointer = nullptr;

static_assert(sizeof(pid_t) <= sizeof(std::sig_atomic_t));

constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interruptSignalSet() {
    sigset_t set{};
    sigemptyset(&set);
    for (const int signalNumber : interruptSignals) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

/// Blocks the interrupting signals for its lifetime.
class InterruptBlock {
public:
    InterruptBlock() {
        const sigset_t set = interruptSignalSet();
        sigprocmask(SIG_BLOCK, &set, &previous);
    }
    ~InterruptBlock() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    InterruptBlock(const InterruptBlock&) = delete;
    InterruptBlock& operator=(const InterruptBlock&) = delete;

private:
    sigset_t previous{};
};

std::size_t slotIndex(InterruptCleanupSlot slot) {
    return static_cast<std::size_t>(slot);
}

/// Undoes what a run left behind and ends the process; only async-signal-safe calls.
void handleInterrupt(int signalNumber) {
    const pid_t child = childProcessId;
    if (child > 0) {
        kill(-child, SIGKILL);
    }
    const int terminalFd = savedTerminalFd;
    if (terminalFd >= 0) {
        tcsetattr(terminalFd, TCSANOW, &savedTerminalModes);
    }
    static constexpr char resetSequence[] = "\x1b[0m\x1b[?25h\r\n";
    if (write(STDOUT_FILENO, resetSequence, sizeof resetSequence - 1) < 0) {
        // Nothing more can be done about a screen that cannot be written.
    }
    for (const InterruptCleanupSlot slot :
         {InterruptCleanupSlot::WorkFile, InterruptCleanupSlot::StagingFile,
          InterruptCleanupSlot::SecondStaging}) {
        const char* path = cleanupPaths[slotIndex(slot)];
        if (path[0] != '\0') {
            unlink(path);
        }
    }
    const char* directory = cleanupPaths[slotIndex(InterruptCleanupSlot::WorkDirectory)];
    if (directory[0] != '\0') {
        rmdir(directory);
    }
    _exit(128 + signalNumber);
}

} // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = handleInterrupt;
    // A second signal during the clean-up waits; the handler ends the process anyway.
    action.sa_mask = interruptSignalSet();
    action.sa_flags = 0;
    for (const int signalNumber : interruptSignals) {
        sigaction(signalNumber, &action, nullptr);
    }
    // A closed pipe or a write past the file-size limit must fail the write (EPIPE, EFBIG)
    // instead of ending the process without clean-up.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void setInterruptCleanup(InterruptCleanupSlot slot, std::string_view hostPath) {
    const InterruptBlock block;
    char* storage = cleanupPaths[slotIndex(slot)];
    // A path that does not fit is not kept at all: a cut one could name another file.
    if (hostPath.size() >= PATH_MAX || hostPath.find('\0') != std::string_view::npos) {
        storage[0] = '\0';
        return;
    }
    std::memcpy(storage, hostPath.data(), hostPath.size());
    storage[hostPath.size()] = '\0';
}

bool interruptCleanupInUse(InterruptCleanupSlot slot) {
    return cleanupPaths[slotIndex(slot)][0] != '\0';
}

void setInterruptChild(pid_t processId) {
    const InterruptBlock block;
    childProcessId = processId;
}

void setInterruptTerminalModes(int terminalFd, const termios* modes) {
    const InterruptBlock block;
    if (modes == nullptr) {
        savedTerminalFd = -1;
        return;
    }
    savedTerminalModes = *modes;
    savedTerminalFd = terminalFd;
}

void setLiveConsole(PosixConsole* console) {
    liveConsolePointer = console;
}

void clearLiveConsole(const PosixConsole* console) {
    if (liveConsolePointer == console) {
        liveConsolePointer = nullptr;
    }
}

void exitProcess(int exitCode) {
    if (liveConsolePointer != nullptr) {
        liveConsolePointer->flush();
    }
    std::exit(exitCode);
}

} // namespace vexlin
