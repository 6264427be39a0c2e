#ifndef VEXLIN_RUN_WORK_DIRECTORY_H
#define VEXLIN_RUN_WORK_DIRECTORY_H

#include <functional>
#include <string>
#include <string_view>

#include "run/run_context.h"

namespace vexlin {

/// Takes the data path's lock (so runs on one BBS follow each other), then removes a left-over
/// work directory and makes it anew, registered as a temporary of the run (context.workDirectory);
/// kind 97 when it cannot be made or registered, and when anything but a real directory stands
/// at its name (which is then left alone). makeCurrent is the "/U"
/// form, which on DOS also entered the directory; here it only checks that it can be entered.
/// When another run holds the lock for more than about a second, showWaiting (when given) is
/// called once with the note to show, which also goes to the logs, and the run waits on.
void prepareWorkDirectory(RunContext& context, bool makeCurrent,
                          const std::function<void(std::string_view)>& showWaiting = {});

/// Removes the work directory this run made (data path + "VX.$$$"), through the registry of
/// temporaries: first every case variant of FILE_ID.DIZ in it (removeWorkFiles), then the
/// temporaries registered in it (the archive link while it exists) and the directory. Only a
/// real directory is touched: a symbolic link or any other entry at its name stays, and so does
/// everything it leads to. Nothing when the run made none or removed it already.
void removeWorkDirectory(RunContext& context);

/// Removes every case variant of FILE_ID.DIZ from the work directory (a tool may have left
/// several), each registered as a temporary and removed through the registry. Stops at the
/// first name that cannot be removed (a folder, say).
void removeWorkFiles(RunContext& context);

/// The host-independent path of the work directory: data path + "VX.$$$".
std::string workDirectoryPath(const RunContext& context);

/// The path of the extracted description: data path + "VX.$$$\FILE_ID.DIZ".
std::string workFilePath(const RunContext& context);

/// The name of the link to an archive that an extraction tool is handed in the work directory.
/// It ends with ".ARJ" because arj adds that to a name without an extension; unzip and lhasa
/// open the file they are given whatever its name.
inline constexpr std::string_view workArchiveLinkName = "ARCHIVE.ARJ";

/// The path of that link: data path + "VX.$$$\ARCHIVE.ARJ".
std::string workArchiveLinkPath(const RunContext& context);

} // namespace vexlin

#endif
