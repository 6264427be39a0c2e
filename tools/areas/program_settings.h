#ifndef VEXLIN_TOOLS_AREAS_PROGRAM_SETTINGS_H
#define VEXLIN_TOOLS_AREAS_PROGRAM_SETTINGS_H

#include <optional>
#include <string>
#include <string_view>

#include "platform/supervisor.h"
#include "settings/config_block.h"

namespace vexlin {

/// The settings block that a vexlin program file carries, found through its symbol
/// vexlin_config_block (the full symbol table, or the dynamic one that stays in a stripped file)
/// and the loaded segment holding it. Empty when the bytes are not a 64-bit ELF file of this
/// host's byte order with that symbol in file-backed data.
std::optional<ConfigBlock> settingsInProgramFile(std::string_view image);

/// The program to run as vexlin, as an absolute path without links: given as a path when it
/// holds "/", else looked up by that name in PATH; without it, "vexlin" beside selfPath, then
/// in PATH. Empty when no executable file is found that way.
std::optional<std::string> findVexlin(Supervisor& supervisor, std::string_view given,
                                      std::string_view selfPath);

} // namespace vexlin

#endif
