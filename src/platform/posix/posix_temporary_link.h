#ifndef VEXLIN_PLATFORM_POSIX_POSIX_TEMPORARY_LINK_H
#define VEXLIN_PLATFORM_POSIX_POSIX_TEMPORARY_LINK_H

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace vexlin {

/// Makes a symbolic link at linkHostPath holding targetHostPath, unlinked when the result is
/// destroyed. While it exists an interrupt unlinks it too, when the interrupt's place for a
/// link was free. Null (nothing left behind) when the link cannot be made.
std::unique_ptr<TemporaryLink> createTemporaryLink(std::string linkHostPath,
                                                   const std::string& targetHostPath);

} // namespace vexlin

#endif
