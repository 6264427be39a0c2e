// vexlin-install-program BUILT DESTINATION: puts the built vexlin at DESTINATION for the install
// (CMakeLists.txt runs it), carrying over the settings of the vexlin installed there, so that an
// upgrade keeps a configured program configured. The settings are taken only from a vexlin
// program file whose block setup could have stored; otherwise the new program comes as built
// (not configured) and a line on standard error says why. The file is put in place as setup
// stores its block: a copy beside it, synced and renamed over it under the store lock, so the
// path never holds a half-written program and a setup storing meanwhile does so before or is
// told that the program was replaced.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "platform/posix/elf_image.h"
#include "settings/program_image.h"
#include "setup/setup_keys.h"

namespace {

using namespace vexlin;

/// The mode CMake gives installed programs: rwxr-xr-x.
constexpr mode_t programPermissions = 0755;

/// Writes line to stream at once, so that lines to both streams keep their order in one log.
void say(FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
}

/// The whole file at path; empty when it cannot be read.
std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    if (!in || !contents) {
        return std::nullopt;
    }
    return contents.str();
}

/// What an install does with the settings of the file it replaces.
struct TakenSettings {
    std::optional<ConfigBlock> block;
    /// Why the settings are not taken; empty when they are, or there was no file.
    std::string notTaken;
};

TakenSettings settingsToTake(const std::string& destination, const std::string& present) {
    const std::optional<ConfigBlock> block = settingsInProgramFile(present);
    if (!block) {
        return {std::nullopt, destination + " is not a vexlin program file"};
    }
    if (block->bytes == ConfigBlock{}.bytes) {
        return {std::nullopt, destination + " is not configured"};
    }
    if (const std::string problem = settingsProblem(*block); !problem.empty()) {
        return {std::nullopt, "the settings of " + destination + " are not valid: " + problem};
    }
    return {block, ""};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        say(stderr, "usage: vexlin-install-program BUILT-VEXLIN DESTINATION");
        return 2;
    }
    const std::string built = argv[1];
    const std::string destination = argv[2];
    const std::optional<std::string> program = readWhole(built);
    const std::optional<std::uint64_t> offset =
        program ? settingsOffsetInProgramFile(*program) : std::nullopt;
    if (!offset) {
        say(stderr, "vexlin-install-program: " + built + " is not a vexlin program file");
        return 1;
    }
    bool existed = false;
    TakenSettings taken;
    bool upToDate = false;
    const int error = replaceFileContents(
        destination, programPermissions,
        [&](const std::optional<std::string>& present) -> std::optional<std::string> {
            std::string contents = *program;
            existed = present.has_value();
            if (present) {
                taken = settingsToTake(destination, *present);
            }
            if (taken.block) {
                contents.replace(static_cast<std::size_t>(*offset), ConfigBlock::size,
                                 reinterpret_cast<const char*>(taken.block->bytes.data()),
                                 ConfigBlock::size);
            }
            upToDate = present == contents;
            return upToDate ? std::nullopt : std::optional<std::string>(std::move(contents));
        });
    if (error != 0) {
        say(stderr,
            "vexlin-install-program: cannot install " + destination + ": " + std::strerror(error));
        return 1;
    }
    // The same words as CMake's own lines for the other files.
    say(stdout, (upToDate ? "-- Up-to-date: " : "-- Installing: ") + destination);
    if (taken.block) {
        say(stdout, "-- The settings of the vexlin installed before are kept");
    } else if (existed) {
        say(stderr,
            "-- Settings not kept: " + taken.notTaken + "; run vexlin SETUP in the BBS directory");
    }
    return 0;
}
