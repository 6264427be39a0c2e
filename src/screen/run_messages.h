#ifndef VEXLIN_SCREEN_RUN_MESSAGES_H
#define VEXLIN_SCREEN_RUN_MESSAGES_H

#include <cstddef>
#include <span>

#include "run/command_table.h"
#include "run/run_context.h"
#include "run/run_end.h"

namespace vexlin {

/// Shows how the run ended, from one table keyed by kind: the message of end's kind with its
/// detail on its row in its colours with its beep, and the cursor where the kind leaves it (the
/// usage screen of commands for a syntax error, the "/U" not-found line, nothing for success).
void showRunMessage(RunContext& context, const RunEnd& end, std::span<const CommandRow> commands);

/// The note of a listing command whose listing got only the first copiedBytes of the external
/// header file (context.cutHeaderFile): one line on the message row that names the file, with
/// no beep, since the run goes on and succeeds.
void showCutHeaderNote(RunContext& context, std::size_t copiedBytes);

} // namespace vexlin

#endif
