#ifndef VEXLIN_PLATFORM_POSIX_POSIX_DIRECTORY_LOCK_H
#define VEXLIN_PLATFORM_POSIX_POSIX_DIRECTORY_LOCK_H

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace vexlin {

/// Takes the exclusive advisory lock (flock) of the directory at hostPath, waiting while
/// another holds it; the lock is held until the result is destroyed. Null when the directory
/// cannot be opened or locked.
std::unique_ptr<DirectoryLock> lockHostDirectory(const std::string& hostPath);

/// Takes the exclusive advisory lock of the entry at hostPath (a directory or a file, opened for
/// reading only) when no other holds it; null with errno set otherwise (EWOULDBLOCK while
/// another holds it).
std::unique_ptr<DirectoryLock> tryLockHostEntry(const std::string& hostPath);

} // namespace vexlin

#endif
