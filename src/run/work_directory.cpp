#include "run/work_directory.h"

#include <cerrno>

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

namespace {

/// More case variants of FILE_ID.DIZ than this are never left by one extraction.
constexpr int maxWorkFileRemovals = 16;

/// Removes a work directory that a killed run left, with the entries only a run puts there,
/// and says what it found.
OwnDirectoryRemoval removeLeftWorkDirectory(RunContext& context) {
    // The extracted description in any letter case (a killed tool may have left several) and
    // the link handed to ARJ.
    static constexpr std::string_view leftBehind[] = {"FILE_ID.DIZ", workArchiveLinkName};
    return context.platform.fileSystem.removeOwnDirectory(workDirectoryPath(context), leftBehind);
}

} // namespace

void removeWorkFiles(RunContext& context) {
    FileSystem& fileSystem = context.platform.fileSystem;
    for (int removal = 0; removal < maxWorkFileRemovals; ++removal) {
        // The lookup finds the next variant left; with none left, the name as written.
        Result<std::unique_ptr<Temporary>> variant =
            fileSystem.registerTemporary(workFilePath(context), TemporaryKind::File);
        if (!variant || variant->remove() != TemporaryRemoval::Removed) {
            break;
        }
    }
}

void removeWorkDirectory(RunContext& context) {
    if (!context.workDirectory) {
        return;
    }
    removeWorkFiles(context);
    static_cast<void>(context.workDirectory->remove());
    context.workDirectory.reset();
}

namespace {

/// How long a run waits for another run's lock before it says that it waits, and how often it
/// looks meanwhile.
constexpr int quietWaitMilliseconds = 1000;
constexpr int lockLookMilliseconds = 50;

/// The lock on the data path, taken when the other run that holds it lets it go. A wait of more
/// than about a second is said once: through showWaiting, and in the logs.
std::unique_ptr<DirectoryLock>
lockDataPath(RunContext& context, const std::string& dataPath,
             const std::function<void(std::string_view)>& showWaiting) {
    FileSystem& fileSystem = context.platform.fileSystem;
    for (int waited = 0; waited < quietWaitMilliseconds; waited += lockLookMilliseconds) {
        Result<std::unique_ptr<DirectoryLock>> lock = fileSystem.tryLock(dataPath);
        if (lock || lock.error().number != EWOULDBLOCK) {
            return std::move(lock).valueOr(nullptr);
        }
        context.platform.timing.wait(lockLookMilliseconds);
    }
    // Short enough for the blanks that the current file's line writes first.
    const std::string note = "Waiting for another run to finish...";
    if (showWaiting) {
        showWaiting(note);
    }
    context.platform.console.writeNote(note + " (it holds the lock on " +
                                       absoluteHostPath(fileSystem, dataPath) + ")");
    return fileSystem.lockDirectory(dataPath).valueOr(nullptr);
}

} // namespace

void prepareWorkDirectory(RunContext& context, bool makeCurrent,
                          const std::function<void(std::string_view)>& showWaiting) {
    FileSystem& fileSystem = context.platform.fileSystem;
    if (!context.dataLock) {
        // Runs on one BBS share the work directory and may share a listing: the second waits.
        // Without the lock (a data path that is no folder) the run goes on; the work directory
        // below fails then.
        const std::string dataPath = context.system.dataPath();
        context.dataLock = lockDataPath(context, dataPath.empty() ? "." : dataPath, showWaiting);
    }
    const std::string directory = workDirectoryPath(context);
    removeWorkDirectory(context);
    // A killed run may have left the directory, with FILE_ID.DIZ or ARJ's link in it. Anything
    // but a real directory at the name (a symbolic link to another folder, say) is not used
    // and not touched: nothing is ever removed through it.
    const OwnDirectoryRemoval before = removeLeftWorkDirectory(context);
    Result<void> madeDirectory = SystemError{ENOTDIR};
    if (before != OwnDirectoryRemoval::NotADirectory) {
        // Registered before it is made, so an interrupt never leaves it behind; the removal
        // that may come in between finds nothing, or a folder that is not empty and stays.
        Result<std::unique_ptr<Temporary>> registered =
            fileSystem.registerTemporary(directory, TemporaryKind::Folder);
        if (!registered) {
            madeDirectory = registered.error();
        } else {
            madeDirectory = fileSystem.makeDirectory(directory);
            if (madeDirectory) {
                context.workDirectory = registered.take();
            } else {
                // What stands at the name now is not this run's.
                registered->keep();
            }
        }
    }
    const bool made = static_cast<bool>(madeDirectory);
    // The "/U" form entered the directory on DOS; nothing here changes directory, but it still
    // has to be a directory that can be entered.
    if (!made || (makeCurrent && !fileSystem.isDirectory(directory))) {
        const std::string why =
            before == OwnDirectoryRemoval::NotADirectory
                ? "something that is no folder stands at its name; remove it"
            : before == OwnDirectoryRemoval::NotEmpty
                ? "a folder left there holds other files; empty it"
            : !made
                ? madeDirectory.error().text() +
                      (madeDirectory.error().number == ENOENT ? " (does the data path exist?)" : "")
                : "it cannot be entered";
        endRun(ErrorKind::WorkDirectoryFailed,
               absoluteHostPath(fileSystem, directory) + ": " + why);
    }
}

} // namespace vexlin
