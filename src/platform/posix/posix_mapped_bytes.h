#ifndef VEXLIN_PLATFORM_POSIX_POSIX_MAPPED_BYTES_H
#define VEXLIN_PLATFORM_POSIX_POSIX_MAPPED_BYTES_H

#include <cstddef>
#include <memory>

#include "platform/file_system.h"

namespace vexlin {

/// The bytes of fd from its position to its end, read into an anonymous mapping of their own
/// that starts with room for expectedBytes and one more. Null when the memory cannot be had.
/// fd stays open.
std::unique_ptr<FileBytes> readMappedBytes(int fd, std::size_t expectedBytes);

} // namespace vexlin

#endif
