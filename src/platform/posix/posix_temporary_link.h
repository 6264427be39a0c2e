#ifndef VEXLIN_PLATFORM_POSIX_POSIX_TEMPORARY_LINK_H
#define VEXLIN_PLATFORM_POSIX_POSIX_TEMPORARY_LINK_H

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace vexlin {

/// Makes a symbolic link at linkHostPath holding targetHostPath, registered as a temporary
/// while it exists and removed through the registry when the result is destroyed. Null
/// (errno set, nothing left behind) when the link cannot be made or registered (EMFILE).
std::unique_ptr<TemporaryLink> createTemporaryLink(std::string linkHostPath,
                                                   const std::string& targetHostPath);

} // namespace vexlin

#endif
