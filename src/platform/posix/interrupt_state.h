#ifndef VEXLIN_PLATFORM_POSIX_INTERRUPT_STATE_H
#define VEXLIN_PLATFORM_POSIX_INTERRUPT_STATE_H

#include <csignal>
#include <sys/types.h>
#include <termios.h>

#include "platform/interrupts.h"

namespace vexlin {

/// Blocks the interrupting signals (SIGINT, SIGTERM, SIGHUP) for its lifetime: for a step that
/// an interrupt must not split, such as making a temporary and registering it.
class InterruptBlock {
public:
    InterruptBlock();
    ~InterruptBlock();
    InterruptBlock(const InterruptBlock&) = delete;
    InterruptBlock& operator=(const InterruptBlock&) = delete;

private:
    sigset_t previous{};
};

/// Registers the child whose process group an interrupt kills; 0 clears it.
void setInterruptChild(pid_t processId);

/// Registers the terminal modes that an interrupt puts back on terminalFd; null clears them.
void setInterruptTerminalModes(int terminalFd, const termios* modes);

/// The stop and continue signals (SIGTSTP, SIGCONT), for a wait that must notice a continue.
sigset_t stopSignalSet();

/// True, once, after the process was continued from a stop (or a stop was asked for and not
/// carried out): the terminal then needs its modes and its picture again.
bool takeContinuedAfterStop();

} // namespace vexlin

#endif
