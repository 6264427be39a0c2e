#ifndef VEXLIN_PLATFORM_POSIX_POSIX_OUTPUT_FILES_H
#define VEXLIN_PLATFORM_POSIX_POSIX_OUTPUT_FILES_H

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace vexlin {

// Output is collected in memory and written in large pieces; each file remembers its first
// error, which commit() reports.

/// A file written under stagingHostPath and renamed over targetHostPath by commit(); dropped
/// uncommitted, it leaves the target as it was and no staging file. The staging file is made
/// here, with the target's permissions, and is registered as a temporary while it exists. Null
/// (errno set, nothing left behind) when it cannot be made; EMFILE when the registry of
/// temporaries is full; a symbolic link or anything but a regular file at its name stays, and
/// fails it with EEXIST.
std::unique_ptr<OutputFile> makeReplacingFile(std::string targetHostPath,
                                              std::string stagingHostPath);

/// The regular file open for appending on fd, which it takes over, extended at its end. What
/// was written stays when it is dropped uncommitted, as at a DOS close.
std::unique_ptr<OutputFile> makeAppendingFile(int fd);

} // namespace vexlin

#endif
