#include "listing/work_directory.h"

#include "app/abort.h"
#include "app/run_end.h"
#include "platform/interrupts.h"

namespace vexlin {

void prepareWorkDirectory(RunContext& context, bool makeCurrent) {
    FileSystem& fileSystem = context.platform.fileSystem;
    if (!context.dataLock) {
        // Runs on one BBS share the work directory and may share a listing: the second waits.
        const std::string dataPath = context.system.dataPath();
        context.dataLock = fileSystem.lockDirectory(dataPath.empty() ? "." : dataPath);
    }
    const std::string directory = workDirectoryPath(context);
    // A killed tool may have left FILE_ID.DIZ in more than one letter case; each call removes
    // the first the case-blind lookup finds.
    while (fileSystem.removeFile(workFilePath(context))) {
    }
    // A run killed while ARJ read its archive leaves the link to it.
    fileSystem.removeFile(workArchiveLinkPath(context));
    fileSystem.removeDirectory(directory);
    const bool made = fileSystem.makeDirectory(directory);
    if (made) {
        setInterruptCleanup(InterruptCleanupSlot::WorkDirectory, fileSystem.hostPath(directory));
    }
    // The "/U" form entered the directory on DOS; nothing here changes directory, but it still
    // has to be a directory that can be entered.
    if (!made || (makeCurrent && !fileSystem.isDirectory(directory))) {
        endRun(ErrorKind::WorkDirectoryFailed);
    }
}

} // namespace vexlin
