#ifndef VEXLIN_TOOLS_AREAS_EACH_COMMAND_H
#define VEXLIN_TOOLS_AREAS_EACH_COMMAND_H

#include "options.h"
#include "platform/supervisor.h"
#include "run_report.h"

namespace vexlin {

/// Runs vexlin with the command of --each for every area in turn ("/A" instead where
/// --create-missing is given and the area has no listing), one line per area on standard
/// output. A stop signal lets the running area end and starts no other. Returns 0 when every
/// area succeeded, 1 when one failed (the failures repeated on standard error), 128 + the
/// signal when a signal stopped the round.
int runEach(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor);

} // namespace vexlin

#endif
