#include "view/terminal_renderer.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/cp437_text.h"

namespace vexlin {

namespace {

/// The ANSI colour number of each of the eight base PC colours (PC 1 is blue, ANSI 4 is blue).
constexpr std::array<int, 8> ansiColorOfPcColor = {0, 4, 2, 6, 1, 5, 3, 7};

/// The escape sequence that selects PC colour 1..15 in the foreground.
std::string colorSequence(int pcColor) {
    const int ansi = ansiColorOfPcColor[static_cast<std::size_t>(pcColor & 7)];
    return "\x1b[" + std::to_string((pcColor < 8 ? 30 : 90) + ansi) + "m";
}

} // namespace

void TerminalRenderer::begin() {
    // The BBS shows text in light grey until the first colour switch.
    sink.write(colorSequence(7));
}

void TerminalRenderer::color(int pcColor) {
    sink.write(colorSequence(pcColor));
}

void TerminalRenderer::text(std::string_view cp437) {
    glyphs.clear();
    for (const char byte : cp437) {
        glyphs += cp437GlyphUtf8(static_cast<std::uint8_t>(byte));
    }
    sink.write(glyphs);
}

void TerminalRenderer::lineEnd(std::string_view /*ending*/) {
    // A terminal moves to the next line on an LF alone.
    sink.write("\n");
}

void TerminalRenderer::end() {
    sink.write("\x1b[0m");
}

} // namespace vexlin
