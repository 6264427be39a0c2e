#ifndef VEXLIN_PLATFORM_INTERRUPTS_H
#define VEXLIN_PLATFORM_INTERRUPTS_H

#include <string_view>

namespace vexlin {

/// What an interrupting signal (SIGINT, SIGTERM, SIGHUP) undoes before the process ends with exit
/// code 128 + the signal number. The paths are kept in fixed storage so the handler needs no
/// allocation; an empty path is skipped.
enum class InterruptCleanupSlot {
    WorkFile,      ///< the extracted FILE_ID.DIZ, unlinked first
    StagingFile,   ///< a replacing output not yet renamed, unlinked
    SecondStaging, ///< another such output, unlinked
    WorkDirectory, ///< the work directory, removed last
};

/// Installs the handlers for SIGINT, SIGTERM and SIGHUP. The handler restores the terminal,
/// shows the cursor, kills a running child, unlinks the registered files, removes the work
/// directory and ends the process. Also installs the handlers for SIGTSTP, which restores the
/// terminal in the same way before the process stops, and SIGCONT, after which the console sets
/// its modes again and redraws the screen.
void installInterruptHandlers();

/// Sets (or, with an empty path, clears) one cleanup path, as a host path.
void setInterruptCleanup(InterruptCleanupSlot slot, std::string_view hostPath);

} // namespace vexlin

#endif
