#include "view/text_renderer.h"

#include <cstdint>

#include "text/cp437_text.h"

namespace vexlin {

void TextRenderer::text(std::string_view cp437) {
    glyphs.clear();
    for (const char byte : cp437) {
        glyphs += cp437GlyphUtf8(static_cast<std::uint8_t>(byte));
    }
    sink.write(glyphs);
}

void TextRenderer::lineEnd(std::string_view ending) {
    sink.write(ending);
}

} // namespace vexlin
