#ifndef VEXLIN_APP_RUN_FINISH_H
#define VEXLIN_APP_RUN_FINISH_H

#include "run/run_context.h"
#include "run/run_end.h"

namespace vexlin {

/// The end of every run: shows the message of end's kind with its detail, undoes what the run
/// left behind (open files with their unfinished staging files, the work directory and every
/// other temporary still registered, data lock, hidden cursor, terminal modes) in that order
/// and gives the kind's exit code for the entry point to return.
int finishRun(RunContext& context, const RunEnd& end);

/// Undoes what the run left behind, as finishRun does after the message: closes the files
/// (dropping unfinished replacements), removes the work directory the run made and then every
/// temporary still registered, all through the registry of temporaries, releases the lock and
/// restores the terminal.
void releaseRun(RunContext& context);

} // namespace vexlin

#endif
