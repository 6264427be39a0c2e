#include "archive/work_directory.h"

#include "platform/interrupts.h"
#include "run/run_end.h"

namespace vexlin {

std::string workDirectoryPath(const RunContext& context) {
    return context.system.dataPath() + "VX.$$$";
}

std::string workFilePath(const RunContext& context) {
    return workDirectoryPath(context) + "\\FILE_ID.DIZ";
}

std::string workArchiveLinkPath(const RunContext& context) {
    return workDirectoryPath(context) + "\\" + std::string(workArchiveLinkName);
}

void removeWorkDirectory(RunContext& context) {
    FileSystem& fileSystem = context.platform.fileSystem;
    fileSystem.removeFile(workFilePath(context));
    fileSystem.removeFile(workArchiveLinkPath(context));
    fileSystem.removeDirectory(workDirectoryPath(context));
}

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
