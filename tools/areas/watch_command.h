#ifndef VEXLIN_TOOLS_AREAS_WATCH_COMMAND_H
#define VEXLIN_TOOLS_AREAS_WATCH_COMMAND_H

#include "options.h"
#include "platform/clock.h"
#include "platform/file_watch.h"
#include "platform/supervisor.h"
#include "publish.h"
#include "run_report.h"

namespace vexlin {

/// Follows RENEGADE.DAT, FBASES.DAT, the areas' .DIR files and the areas' file folders
/// (inotify on the folders that hold them, the folders on the way to them, the folders of the
/// files that a linked .DIR file leads to and the file folders themselves; or looking at them
/// every poll interval where inotify is not available or --poll asks for it, a file folder
/// entry by entry). A watched folder that goes away, or an entry on the way that changes (a
/// folder moved, replaced or re-pointed by a link), has every file found and looked at again.
/// Once an area's .DIR file and folder have stayed unchanged for the settle time after a
/// change, brings its listing in step with "vexlin /SYNC N" (syncArea), one area at a time; an
/// area without a listing only with --create-missing. Logs one line per run: the local time,
/// the area and what the sync did; a .DIR file that is not the one the listing was last brought
/// in step with (another file, a file that shrank or whose first records changed, or another
/// path that leads to another file) has the reason at the end. A change of FBASES.DAT brings in
/// new areas and the areas' new .DIR paths, a change of RENEGADE.DAT's data or listing path the
/// files under the new paths; an area whose .DIR path leads to another file counts as changed.
/// Ends on a stop signal (a running vexlin gets the signal passed on and ends first) with 0.
/// With a publication, what it publishes is written at the start and whenever an area's run
/// ends, the areas change or the date moves the since-date of --days; each output only when it
/// changed, its lines in the log.
/// The files are looked at through fileWatch, vexlin runs and the waits through supervisor,
/// the log's times come from logClock.
int runWatch(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor,
             FileWatch& fileWatch, LogClock& logClock, Publication* publication = nullptr);

} // namespace vexlin

#endif
