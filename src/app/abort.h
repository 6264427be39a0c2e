#ifndef VEXLIN_APP_ABORT_H
#define VEXLIN_APP_ABORT_H

#include <string>
#include <string_view>

#include "app/error_kind.h"
#include "app/run_context.h"

namespace vexlin {

/// The end of every run: shows the message of kind, undoes what the run left behind (work
/// directory, open files, data lock, hidden cursor, terminal modes) in that order and gives
/// kind's exit code for the entry point to return.
int finishRun(RunContext& context, ErrorKind kind);

/// Undoes what the run left behind, as finishRun does after the message: removes the work
/// directory, closes the files, releases the data lock and restores the terminal.
void releaseRun(RunContext& context);

/// Removes the work directory (data path + "VX.$$$") with the FILE_ID.DIZ and the archive link
/// in it; every failure is ignored.
void removeWorkDirectory(RunContext& context);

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
