#include "platform/interrupts.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/interrupt_state.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/temporary_registry.h"

namespace vexlin {

namespace {

// Everything the handler reads lives in static storage, so it needs neither allocation nor
// locks; writers of this state block the interrupting signals while they change it.
volatile std::sig_atomic_t childProcessId = 0;
volatile std::sig_atomic_t savedTerminalFd = -1;
termios savedTerminalModes{};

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

/// Undoes what a run left behind and ends the process; only async-signal-safe calls.
void handleInterrupt(int signalNumber) {
    const pid_t child = childProcessId;
    if (child > 0) {
        // Waited for, so that nothing it was writing into the work directory lands there after
        // the directory's removal below.
        kill(-child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    const int terminalFd = savedTerminalFd;
    if (terminalFd >= 0) {
        tcsetattr(terminalFd, TCSANOW, &savedTerminalModes);
    }
    static constexpr char resetSequence[] = "\x1b[0m\x1b[?25h\r\n";
    if (write(STDOUT_FILENO, resetSequence, sizeof resetSequence - 1) < 0) {
        // Nothing more can be done about a screen that cannot be written.
    }
    removeRegisteredTemporariesOnInterrupt();
    _exit(128 + signalNumber);
}

/// Set when the process goes on after a stop; taken by the console, which then puts its
/// terminal modes back and redraws the screen.
volatile std::sig_atomic_t continuedAfterStop = 0;

constexpr int stopSignals[] = {SIGTSTP, SIGCONT};

/// Ctrl-Z: puts the terminal back as at the end of a run (the modes of the start, the colours
/// reset and the cursor shown), then stops the process as the default action would. Only
/// async-signal-safe calls.
void handleStop(int /*signalNumber*/) {
    const int savedErrno = errno;
    const int terminalFd = savedTerminalFd;
    // A run in the background leaves the terminal to the one in the foreground.
    if (terminalFd < 0 || tcgetpgrp(terminalFd) == getpgrp()) {
        if (terminalFd >= 0) {
            tcsetattr(terminalFd, TCSANOW, &savedTerminalModes);
        }
        static constexpr char resetSequence[] = "\x1b[0m\x1b[?25h\r\n";
        if (write(STDOUT_FILENO, resetSequence, sizeof resetSequence - 1) < 0) {
            // The stop goes ahead without the reset.
        }
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction own {};
    sigaction(SIGTSTP, &standard, &own);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigset_t previous{};
    sigprocmask(SIG_UNBLOCK, &stop, &previous);
    // The process stops here until SIGCONT. A process group that no shell looks after (its
    // session's leader gone) is not stopped by the system; the run then simply goes on.
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    sigaction(SIGTSTP, &own, nullptr);
    continuedAfterStop = 1;
    errno = savedErrno;
}

/// SIGCONT, also after a stop by SIGSTOP, which no handler sees.
void handleContinue(int /*signalNumber*/) {
    continuedAfterStop = 1;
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
    // Stop and continue; interrupted calls go on by themselves, and the console waits for keys
    // in a way that notices a continue.
    struct sigaction stop {};
    stop.sa_handler = handleStop;
    stop.sa_mask = interruptSignalSet();
    stop.sa_flags = SA_RESTART;
    struct sigaction previousStop {};
    sigaction(SIGTSTP, nullptr, &previousStop);
    // A run started with Ctrl-Z ignored (by a shell without job control) keeps it ignored.
    if (previousStop.sa_handler != SIG_IGN) {
        sigaction(SIGTSTP, &stop, nullptr);
    }
    struct sigaction resume {};
    resume.sa_handler = handleContinue;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &resume, nullptr);
}

sigset_t stopSignalSet() {
    sigset_t set{};
    sigemptyset(&set);
    for (const int signalNumber : stopSignals) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

bool takeContinuedAfterStop() {
    if (continuedAfterStop == 0) {
        return false;
    }
    continuedAfterStop = 0;
    return true;
}

InterruptBlock::InterruptBlock() {
    const sigset_t set = interruptSignalSet();
    sigprocmask(SIG_BLOCK, &set, &previous);
}

InterruptBlock::~InterruptBlock() {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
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

} // namespace vexlin
