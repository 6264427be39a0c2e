#ifndef VEXLIN_APP_ABORT_H
#define VEXLIN_APP_ABORT_H

#include <string>
#include <string_view>

#include "app/error_kind.h"
#include "app/run_context.h"

namespace vexlin {

/// Shows the message of kind, undoes what the run left behind (work directory, open files,
/// hidden cursor, terminal modes) and ends the process with kind as its exit code.
[[noreturn]] void abortWith(RunContext& context, ErrorKind kind);

/// Removes the work directory (data path + "VX.$$$") with the FILE_ID.DIZ (in every letter
/// case) and the archive link in it, and says what it found. Only a real directory is touched:
/// a symbolic link or any other entry at its name stays, and so does everything it leads to.
/// Callers at the end of a run ignore the result.
OwnDirectoryRemoval removeWorkDirectory(RunContext& context);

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
