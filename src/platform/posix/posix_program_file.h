#ifndef VEXLIN_PLATFORM_POSIX_POSIX_PROGRAM_FILE_H
#define VEXLIN_PLATFORM_POSIX_POSIX_PROGRAM_FILE_H

#include "platform/program_file.h"

namespace vexlin {

/// The running executable (/proc/self/exe); a block of its loaded data is written back by
/// replacing the whole file with a patched copy. When another run has replaced the file since
/// this one started, the replacement is patched as long as it is the same program.
class PosixProgramFile final : public ProgramFile {
public:
    /// Takes the program file's path now, at start.
    PosixProgramFile();
    std::string path() override;
    Result<void> storeBlock(const void* blockInImage, std::span<const std::uint8_t> block) override;

private:
    /// The path as first read: once the file is replaced, /proc/self/exe names the old one.
    std::string cachedPath;
};

} // namespace vexlin

#endif
