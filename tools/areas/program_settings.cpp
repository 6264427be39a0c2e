#include "program_settings.h"

namespace vexlin {

std::optional<std::string> findVexlin(Supervisor& supervisor, std::string_view given,
                                      std::string_view selfPath) {
    if (!given.empty()) {
        if (given.find('/') != std::string_view::npos) {
            return supervisor.executableFile(std::string(given));
        }
        return supervisor.findInPath(given);
    }
    if (const std::size_t slash = selfPath.rfind('/'); slash != std::string_view::npos) {
        if (std::optional<std::string> beside =
                supervisor.executableFile(std::string(selfPath.substr(0, slash + 1)) + "vexlin")) {
            return beside;
        }
    }
    return supervisor.findInPath("vexlin");
}

} // namespace vexlin
