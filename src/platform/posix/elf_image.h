#ifndef VEXLIN_PLATFORM_POSIX_ELF_IMAGE_H
#define VEXLIN_PLATFORM_POSIX_ELF_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace vexlin {

/// The offset in the main program's file from which the length bytes at address were loaded;
/// empty when they do not all lie in the file-backed part of one loaded segment (data that the
/// loader zero-fills, for instance).
std::optional<std::uint64_t> fileOffsetOfLoadedBytes(const void* address, std::size_t length);

/// Replaces the bytes of the file at path from offset on with bytes, through a copy that takes
/// the file's permission bits, is synced and renamed over it (so it works on a running program,
/// which cannot be opened for writing). The copy is made under a name of its own beside the
/// file, path + ".new-" and six random letters or digits, created exclusively; an interrupt
/// removes it. Stores into one file run one after the other: each holds an exclusive lock on
/// the file from its read to its rename, so each result tells whether that store's bytes are
/// in place. Copies left beside the file by stores that were killed outright are removed on
/// the way. Returns 0, or the error number of the first failing step (EINVAL when the bytes
/// would reach past the end); on failure the file is untouched and a copy this call created is
/// removed. With a sameAs path, a file at path that is not the file sameAs names is written
/// only when the two hold the same bytes apart from those replaced (ESTALE otherwise): the
/// offset was found in sameAs.
int replaceBytesInFile(const std::string& path, std::uint64_t offset,
                       std::span<const std::uint8_t> bytes, const std::string& sameAs = {});

/// Puts at path the contents that compose makes of the contents of the file there now (none when
/// no file stands at path), the way replaceBytesInFile replaces a file: through a copy of its own
/// beside it, synced and renamed over it, while holding the lock that stores into the file hold
/// from the read to the rename, so that a store into the old file runs wholly before (and
/// compose sees its bytes) or after (and finds another program there). The new file gets the
/// permission bits given. When compose gives no contents the file stays as it is. Returns 0, or
/// the error number of the first failing step (EINVAL for a path that holds no regular file);
/// on failure the file at path is untouched and no copy is left.
int replaceFileContents(
    const std::string& path, mode_t permissions,
    const std::function<std::optional<std::string>(const std::optional<std::string>& present)>&
        compose);

} // namespace vexlin

#endif
