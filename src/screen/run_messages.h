#ifndef VEXLIN_SCREEN_RUN_MESSAGES_H
#define VEXLIN_SCREEN_RUN_MESSAGES_H

#include <span>

#include "run/command_table.h"
#include "run/run_context.h"
#include "run/run_end.h"

namespace vexlin {

/// Shows how the run ended, from one table keyed by kind: the message of end's kind with its
/// detail on its row in its colours with its beep, and the cursor where the kind leaves it (the
/// usage screen of commands for a syntax error, the "/U" not-found line, nothing for success).
void showRunMessage(RunContext& context, const RunEnd& end, std::span<const CommandRow> commands);

} // namespace vexlin

#endif
