#ifndef VEXLIN_TOOLS_AREAS_WATCH_COMMAND_H
#define VEXLIN_TOOLS_AREAS_WATCH_COMMAND_H

#include "options.h"
#include "platform/clock.h"
#include "platform/file_watch.h"
#include "platform/supervisor.h"
#include "run_report.h"

namespace vexlin {

/// Follows the areas' .DIR files and FBASES.DAT (inotify, or looking at them every poll
/// interval where inotify is not available or --poll asks for it). Once a .DIR file has stayed
/// unchanged for the settle time after a change, runs "vexlin /NS N" for its area ("/A" with
/// --create-missing when the area has no listing), one area at a time, and logs one line per
/// run: the local time, the area, the run's exit code and the number of entries it added. A
/// change of FBASES.DAT brings in new areas, which count as changed. Ends on a stop signal
/// (a running vexlin gets the signal passed on and ends first) with 0. The files are looked at
/// through fileWatch, vexlin runs and the waits through supervisor, the log's times come from
/// logClock.
int runWatch(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor,
             FileWatch& fileWatch, LogClock& logClock);

} // namespace vexlin

#endif
