#ifndef VEXLIN_PLATFORM_INTERRUPTS_H
#define VEXLIN_PLATFORM_INTERRUPTS_H

namespace vexlin {

/// Installs the handlers for SIGINT, SIGTERM and SIGHUP. The handler restores the terminal,
/// shows the cursor, kills a running child, removes the temporaries still registered (files
/// first, then their folders: the work directory last) and ends the process with exit code
/// 128 + the signal number. Also installs the handlers for SIGTSTP, which restores the
/// terminal in the same way before the process stops, and SIGCONT, after which the console sets
/// its modes again and redraws the screen.
void installInterruptHandlers();

} // namespace vexlin

#endif
