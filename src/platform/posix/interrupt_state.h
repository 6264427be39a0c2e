#ifndef VEXLIN_PLATFORM_POSIX_INTERRUPT_STATE_H
#define VEXLIN_PLATFORM_POSIX_INTERRUPT_STATE_H

#include <csignal>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

#include "platform/interrupts.h"

namespace vexlin {

/// Registers the child whose process group an interrupt kills; 0 clears it.
void setInterruptChild(pid_t processId);

/// Registers the terminal modes that an interrupt puts back on terminalFd; null clears them.
void setInterruptTerminalModes(int terminalFd, const termios* modes);

/// True when a cleanup path is registered in slot.
bool interruptCleanupInUse(InterruptCleanupSlot slot);

/// Sets (or, with an empty path, clears) the temporary link that an interrupt unlinks before it
/// removes the work directory, as a host path.
void setInterruptLink(std::string_view hostPath);

/// True when a temporary link is registered.
bool interruptLinkInUse();

/// The stop and continue signals (SIGTSTP, SIGCONT), for a wait that must notice a continue.
sigset_t stopSignalSet();

/// True, once, after the process was continued from a stop (or a stop was asked for and not
/// carried out): the terminal then needs its modes and its picture again.
bool takeContinuedAfterStop();

} // namespace vexlin

#endif
