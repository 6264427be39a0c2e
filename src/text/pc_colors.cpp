#include "text/pc_colors.h"

#include <array>
#include <cstddef>

namespace vexlin {

namespace {

/// The ANSI colour number of each of the eight base PC colours.
constexpr std::array<int, 8> ansiColorOfPcColor = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

std::string pcColorSequence(int pcColor) {
    const int ansiColor = ansiColorOfPcColor[static_cast<std::size_t>(pcColor & 0x07)];
    return (pcColor < 8 ? "\x1b[3" : "\x1b[9") + std::to_string(ansiColor) + "m";
}

} // namespace vexlin
