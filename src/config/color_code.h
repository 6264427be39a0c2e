#ifndef VEXLIN_CONFIG_COLOR_CODE_H
#define VEXLIN_CONFIG_COLOR_CODE_H

#include "app/run_context.h"
#include "config/config_block.h"

namespace vexlin {

/// The colour number 1..15 of a colour item. An invalid code (anything but two digits "01" to
/// "15") is rewritten in the block to "07" and gives 7.
int resolveColorCode(ConfigBlock& block, ColorItem item);

/// Ends the run with kind 93 when the output name is empty.
void requireConfigured(RunContext& context);

/// Writes the program's own block into the program file. Returns 0 or the error number of the
/// first failing step.
int storeConfigBlock(RunContext& context);

} // namespace vexlin

#endif
