#include "platform/posix/posix_program_file.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/elf_image.h"

namespace vexlin {

namespace {

/// The running program's file as the kernel shows it, also after it has been replaced.
constexpr const char* runningProgramLink = "/proc/self/exe";

/// The path of the running program's file; empty when it cannot be read. When the file has been
/// replaced (by a store of another setup run), the kernel names it with " (deleted)" behind the
/// path; the name itself then holds the replacement, which is the program file now.
std::string readProgramPath() {
    char buffer[PATH_MAX] = {};
    const ssize_t length = readlink(runningProgramLink, buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    constexpr std::string_view replacedMark = " (deleted)";
    struct stat status {};
    if (path.ends_with(replacedMark) && lstat(path.c_str(), &status) != 0) {
        path.resize(path.size() - replacedMark.size());
    }
    return path;
}

} // namespace

PosixProgramFile::PosixProgramFile() : cachedPath(readProgramPath()) {}

std::string PosixProgramFile::path() {
    if (cachedPath.empty()) {
        cachedPath = readProgramPath();
    }
    return cachedPath;
}

Result<void> PosixProgramFile::storeBlock(const void* blockInImage,
                                          std::span<const std::uint8_t> block) {
    const std::optional<std::uint64_t> offset = fileOffsetOfLoadedBytes(blockInImage, block.size());
    if (!offset) {
        return SystemError{EINVAL};
    }
    const std::string programPath = path();
    if (programPath.empty()) {
        return SystemError{ENOENT};
    }
    // The offset holds in the file this program was loaded from; a file that has replaced it
    // is written only when it is the same program, and another program there gives ESTALE,
    // which is programFileReplaced.
    const int error = replaceBytesInFile(programPath, *offset, block, runningProgramLink);
    return error == 0 ? Result<void>() : Result<void>(SystemError{error});
}

} // namespace vexlin
