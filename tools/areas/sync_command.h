#ifndef VEXLIN_TOOLS_AREAS_SYNC_COMMAND_H
#define VEXLIN_TOOLS_AREAS_SYNC_COMMAND_H

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "platform/supervisor.h"
#include "publish.h"
#include "run_report.h"

namespace vexlin {

/// The names of the records of an area's .DIR file that get an entry, as the listing holds
/// them, in .DIR order; empty when the .DIR file cannot be read.
std::vector<std::string> listedNames(AreasSetup& setup, std::int64_t number);

/// What one sync of an area did, in the words of its line: "in step", "rewritten (2 added, 1
/// removed, 3 changed)", "created (5 entries)", or the vexlin run that failed.
struct AreaSync {
    bool succeeded = false;
    std::string outcome;
};

/// Runs "vexlin /SYNC N" for area number (which makes the listing what "/A" writes now and
/// leaves one already in step untouched) and says what changed, comparing the listing before
/// and after.
AreaSync syncArea(AreasSetup& setup, Supervisor& supervisor, std::int64_t number);

/// --sync: syncs the areas named in options (every area with a listing when none is, and with
/// --create-missing the areas without one too), one line per area on standard output; then,
/// with a publication, writes what it publishes, the listings synced taken as they stand. A
/// stop signal lets the running area end and starts no other. Returns 0 when every area
/// succeeded, 1 when one failed (the failures repeated on standard error), 128 + the signal
/// when a signal stopped the round.
int runSync(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor,
            Publication* publication = nullptr);

} // namespace vexlin

#endif
