#include "platform/posix/posix_program_file.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <unistd.h>

#include "platform/posix/elf_image.h"

namespace vexlin {

std::string PosixProgramFile::path() {
    if (cachedPath.empty()) {
        char buffer[PATH_MAX] = {};
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
            cachedPath.assign(buffer, static_cast<std::size_t>(length));
        }
    }
    return cachedPath;
}

int PosixProgramFile::storeBlock(const void* blockInImage, std::span<const std::uint8_t> block) {
    const std::optional<std::uint64_t> offset = fileOffsetOfLoadedBytes(blockInImage, block.size());
    if (!offset) {
        return EINVAL;
    }
    const std::string programPath = path();
    if (programPath.empty()) {
        return ENOENT;
    }
    return replaceBytesInFile(programPath, *offset, block);
}

} // namespace vexlin
