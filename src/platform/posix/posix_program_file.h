#ifndef VEXLIN_PLATFORM_POSIX_POSIX_PROGRAM_FILE_H
#define VEXLIN_PLATFORM_POSIX_POSIX_PROGRAM_FILE_H

#include "platform/program_file.h"

namespace vexlin {

/// The running executable (/proc/self/exe); a block of its loaded data is written back by
/// replacing the whole file with a patched copy.
class PosixProgramFile final : public ProgramFile {
public:
    std::string path() override;
    int storeBlock(const void* blockInImage, std::span<const std::uint8_t> block) override;

private:
    /// The path as first read: once the file is replaced, /proc/self/exe names the old one.
    std::string cachedPath;
};

} // namespace vexlin

#endif
