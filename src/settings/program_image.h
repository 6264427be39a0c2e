#ifndef VEXLIN_SETTINGS_PROGRAM_IMAGE_H
#define VEXLIN_SETTINGS_PROGRAM_IMAGE_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/config_block.h"

namespace vexlin {

/// Where the settings block lies in the bytes of a vexlin program file: found through its symbol
/// vexlin_config_block (the full symbol table, or the dynamic one that stays in a stripped file)
/// and the loaded segment holding it. Empty when the bytes are not a 64-bit ELF file of this
/// host's byte order with that symbol in file-backed data.
std::optional<std::uint64_t> settingsOffsetInProgramFile(std::string_view image);

/// The settings block that a vexlin program file carries, found as settingsOffsetInProgramFile
/// finds it; empty when it finds none.
std::optional<ConfigBlock> settingsInProgramFile(std::string_view image);

} // namespace vexlin

#endif
