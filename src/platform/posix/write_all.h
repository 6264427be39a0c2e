#ifndef VEXLIN_PLATFORM_POSIX_WRITE_ALL_H
#define VEXLIN_PLATFORM_POSIX_WRITE_ALL_H

#include <string_view>

namespace vexlin {

/// Writes all of bytes to fd, going on after a write that a signal interrupted or that took only
/// part of them. 0 when every byte was written, else the error number of the failed write (EIO
/// for a write that took nothing).
int writeAll(int fd, std::string_view bytes);

} // namespace vexlin

#endif
