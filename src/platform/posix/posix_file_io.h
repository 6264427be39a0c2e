#ifndef VEXLIN_PLATFORM_POSIX_POSIX_FILE_IO_H
#define VEXLIN_PLATFORM_POSIX_POSIX_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vexlin {

/// Writes bytes to fd, retrying interrupted and partial writes, until all are written or a
/// write fails. The number of bytes written: fewer than bytes.size() when a write failed, with
/// errno saying why (EIO for a write that wrote nothing).
std::size_t writeFully(int fd, std::string_view bytes);

/// writeFully for callers that need only the outcome: 0 when every byte was written, else the
/// error number of the failed write (EIO for a write that took nothing).
int writeAll(int fd, std::string_view bytes);

/// Reads up to buffer.size() bytes of fd at offset, retrying interrupted and partial reads,
/// until the buffer is full, the file ends or a read fails; the number of bytes read.
std::size_t preadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer);

} // namespace vexlin

#endif
