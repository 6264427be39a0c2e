#ifndef VEXLIN_SETUP_SETUP_SCREEN_H
#define VEXLIN_SETUP_SETUP_SCREEN_H

#include "run/run_context.h"

namespace vexlin {

/// "SETUP": the settings screen. Stores the settings into the program file and writes the
/// closing line; a store that fails ends the run with SettingsStoreFailed.
void runSetup(RunContext& context);

} // namespace vexlin

#endif
