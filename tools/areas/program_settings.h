#ifndef VEXLIN_TOOLS_AREAS_PROGRAM_SETTINGS_H
#define VEXLIN_TOOLS_AREAS_PROGRAM_SETTINGS_H

#include <optional>
#include <string>
#include <string_view>

#include "platform/supervisor.h"
#include "settings/program_image.h"

namespace vexlin {

/// The program to run as vexlin, as an absolute path without links: given as a path when it
/// holds "/", else looked up by that name in PATH; without it, "vexlin" beside selfPath, then
/// in PATH. Empty when no executable file is found that way.
std::optional<std::string> findVexlin(Supervisor& supervisor, std::string_view given,
                                      std::string_view selfPath);

} // namespace vexlin

#endif
