#ifndef VEXLIN_PLATFORM_POSIX_ELF_IMAGE_H
#define VEXLIN_PLATFORM_POSIX_ELF_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vexlin {

/// The offset in the main program's file from which the length bytes at address were loaded;
/// empty when they do not all lie in the file-backed part of one loaded segment (data that the
/// loader zero-fills, for instance).
std::optional<std::uint64_t> fileOffsetOfLoadedBytes(const void* address, std::size_t length);

/// Replaces the bytes of the file at path from offset on with bytes, through a copy written to
/// path + ".new" that takes the file's permission bits, is synced and renamed over it (so it
/// works on a running program, which cannot be opened for writing). Returns 0, or the error
/// number of the first failing step (EINVAL when the bytes would reach past the end); on failure
/// the file is untouched and a copy this call created is removed.
int replaceBytesInFile(const std::string& path, std::uint64_t offset,
                       std::span<const std::uint8_t> bytes);

} // namespace vexlin

#endif
