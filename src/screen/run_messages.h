#ifndef VEXLIN_SCREEN_RUN_MESSAGES_H
#define VEXLIN_SCREEN_RUN_MESSAGES_H

#include <cstddef>

#include "run/error_kind.h"
#include "run/run_context.h"

namespace vexlin {

/// Shows how the run ended, from one table: the message of kind on its row in its colours with
/// its beep, and the cursor where the kind leaves it (the usage screen for a syntax error, the
/// "/U" not-found line, nothing for success).
void showRunMessage(RunContext& context, ErrorKind kind);

/// The note of a listing command whose listing got only the first copiedBytes of the external
/// header file (context.cutHeaderFile): one line on the message row that names the file, with
/// no beep, since the run goes on and succeeds.
void showCutHeaderNote(RunContext& context, std::size_t copiedBytes);

} // namespace vexlin

#endif
