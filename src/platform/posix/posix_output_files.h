#ifndef VEXLIN_PLATFORM_POSIX_POSIX_OUTPUT_FILES_H
#define VEXLIN_PLATFORM_POSIX_POSIX_OUTPUT_FILES_H

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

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

/// The signature of copy_file_range, which copies bytes from file to file inside the system.
using FileRangeCopy = ssize_t (*)(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset,
                                  std::size_t lengthBytes, unsigned int flags);

/// Output files copy with copy instead of copy_file_range from now on; null puts the system's
/// own back. For the tests: a copy that fails as a kernel or file system without it fails, or as
/// a full disk does, part way.
void useFileRangeCopy(FileRangeCopy copy);

/// The signature of fdatasync, which puts the bytes written to a file to rest.
using DataSync = int (*)(int fd);

/// Replacing files sync on the way with sync instead of fdatasync from now on; null puts the
/// system's own back. For the tests: a sync that a test watches, or that fails as a disk that
/// lost a write does.
void useDataSync(DataSync sync);

} // namespace vexlin

#endif
