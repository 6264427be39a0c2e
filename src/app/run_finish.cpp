#include "app/run_finish.h"

#include "app/startup.h"
#include "run/work_directory.h"
#include "screen/message_text.h"
#include "screen/run_messages.h"

namespace vexlin {

int finishRun(RunContext& context, const RunEnd& end) {
    // A run not configured ends before it has taken the lock or opened anything, so the common
    // clean-up leaves the work directory (which may be another run's) alone there too.
    showRunMessage(context, end, vexlinCommands());
    if (end.kind != ErrorKind::Success) {
        context.platform.console.reportEnd(runMessageText(context, end, vexlinCommands()),
                                           end.detail);
    }
    releaseRun(context);
    return static_cast<int>(end.kind);
}

void releaseRun(RunContext& context) {
    context.fbasesFile.reset();
    // An unfinished replacement of the listing is dropped here, so the old listing stays; a
    // listing opened for appending writes out what it holds.
    context.listing.reset();
    context.extendedFile.reset();
    context.dirFile.reset();
    // The work directory is registered only by the run that made it, which holds the data lock
    // until after this: a run that ends before that (a wrong command line typed while a cron
    // run goes, say) never takes away the other run's files.
    removeWorkDirectory(context);
    // Whatever else is still registered (nothing, when every owner did its part).
    context.platform.fileSystem.removeTemporaries();
    context.dataLock.reset();
    context.platform.console.restore();
}

} // namespace vexlin
