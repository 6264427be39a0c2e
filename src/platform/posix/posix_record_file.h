#ifndef VEXLIN_PLATFORM_POSIX_POSIX_RECORD_FILE_H
#define VEXLIN_PLATFORM_POSIX_POSIX_RECORD_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_system.h"

namespace vexlin {

/// The record file read from fd, which it takes over and closes: records of recordSize (above
/// 0) bytes of the fileBytes the file held at open.
std::unique_ptr<RecordFile> makeRecordFile(int fd, std::size_t recordSize, std::uint64_t fileBytes);

} // namespace vexlin

#endif
