#ifndef VEXLIN_SCREEN_MESSAGE_TEXT_H
#define VEXLIN_SCREEN_MESSAGE_TEXT_H

#include <span>
#include <string>

#include "run/command_table.h"
#include "run/run_context.h"
#include "run/run_end.h"

namespace vexlin {

/// The plain text of what the screen shows for end (showRunMessage), its lines split by LF,
/// without colours, beeps or blank lines: for the standard error and logs, from the one table
/// of messages. Nothing is shown on context's screen.
std::string runMessageText(const RunContext& context, const RunEnd& end,
                           std::span<const CommandRow> commands);

} // namespace vexlin

#endif
