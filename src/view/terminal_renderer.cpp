#include "view/terminal_renderer.h"

#include <cstdint>

#include "text/cp437_text.h"
#include "text/pc_colors.h"

namespace vexlin {

void TerminalRenderer::begin() {
    // The BBS shows text in light grey until the first colour switch.
    sink.write(pcColorSequence(7));
}

void TerminalRenderer::color(int pcColor) {
    sink.write(pcColorSequence(pcColor));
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
