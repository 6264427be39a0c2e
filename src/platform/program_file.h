#ifndef VEXLIN_PLATFORM_PROGRAM_FILE_H
#define VEXLIN_PLATFORM_PROGRAM_FILE_H

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace vexlin {

/// What ProgramFile::storeBlock returns when the file at the program's path is no longer the
/// program that runs: another install put a different program there since the start.
inline constexpr int programFileReplaced = ESTALE;

/// The program's own executable file, in which the settings block is kept.
class ProgramFile {
public:
    virtual ~ProgramFile() = default;
    /// The program file's path.
    virtual std::string path() = 0;
    /// Writes block (which lies in the loaded program image at blockInImage) into the program
    /// file at the place it was loaded from; nothing else in the file changes, and the old file
    /// stays whole on failure. Fails with programFileReplaced when the file now at
    /// the path is another program, otherwise with the error of the first failing step.
    virtual Result<void> storeBlock(const void* blockInImage,
                                    std::span<const std::uint8_t> block) = 0;
};

} // namespace vexlin

#endif
