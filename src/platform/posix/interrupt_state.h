#ifndef VEXLIN_PLATFORM_POSIX_INTERRUPT_STATE_H
#define VEXLIN_PLATFORM_POSIX_INTERRUPT_STATE_H

#include <string_view>
#include <sys/types.h>
#include <termios.h>

#include "platform/interrupts.h"

namespace vexlin {

class PosixConsole;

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

/// Makes console the one whose buffered output exitProcess writes out.
void setLiveConsole(PosixConsole* console);

/// Forgets console when it is the live one (called as it is destroyed).
void clearLiveConsole(const PosixConsole* console);

} // namespace vexlin

#endif
