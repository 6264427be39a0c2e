#ifndef VEXLIN_TOOLS_AREAS_WATCH_COMMAND_H
#define VEXLIN_TOOLS_AREAS_WATCH_COMMAND_H

#include "options.h"
#include "platform/clock.h"
#include "platform/file_watch.h"
#include "platform/supervisor.h"
#include "run_report.h"

namespace vexlin {

/// Follows RENEGADE.DAT, FBASES.DAT and the areas' .DIR files (inotify on the folders that
/// hold them, the folders on the way to them and the folders of the files that a linked .DIR
/// file leads to; or looking at them every poll interval where inotify is not available or
/// --poll asks for it). A watched folder that goes away, or an entry on the way that changes
/// (a folder moved, replaced or re-pointed by a link), has every file found and looked at
/// again. Once a .DIR file has stayed unchanged for the settle time after a change, runs
/// "vexlin /NS N" for its area ("/A" with --create-missing when the area has no listing), one
/// area at a time, and logs one line per run: the local time, the area, the run's exit code and
/// the number of entries it added. A .DIR file that is not the one the listing was last brought
/// in step with (another file, a file that shrank or whose first records changed, or another
/// path that leads to another file) gets the full treatment instead, "vexlin /A N" for now, and
/// its line ends with "; full rebuild: " and the reason. A change of FBASES.DAT brings in new
/// areas and the areas' new .DIR paths, a change of RENEGADE.DAT's data or listing path the
/// files under the new paths; an area whose .DIR path leads to another file counts as changed.
/// Ends on a stop signal (a running vexlin gets the signal passed on and ends first) with 0.
/// The files are looked at through fileWatch, vexlin runs and the waits through supervisor,
/// the log's times come from logClock.
int runWatch(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor,
             FileWatch& fileWatch, LogClock& logClock);

} // namespace vexlin

#endif
