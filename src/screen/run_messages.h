#ifndef VEXLIN_SCREEN_RUN_MESSAGES_H
#define VEXLIN_SCREEN_RUN_MESSAGES_H

#include "run/error_kind.h"
#include "run/run_context.h"

namespace vexlin {

/// Shows how the run ended, from one table: the message of kind on its row in its colours with
/// its beep, and the cursor where the kind leaves it (the usage screen for a syntax error, the
/// "/U" not-found line, nothing for success).
void showRunMessage(RunContext& context, ErrorKind kind);

} // namespace vexlin

#endif
