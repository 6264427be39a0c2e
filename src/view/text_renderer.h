#ifndef VEXLIN_VIEW_TEXT_RENDERER_H
#define VEXLIN_VIEW_TEXT_RENDERER_H

#include <string>
#include <string_view>

#include "view/listing_scanner.h"

namespace vexlin {

/// Writes a listing as plain UTF-8 text, for an FTP area or a mail: the colour switches are
/// dropped, the line ends are kept as the listing has them (CR LF, or an LF alone), and every
/// other byte becomes the UTF-8 form of the glyph a PC screen has for it, as on the terminal,
/// so no control byte of a description reaches the reader's terminal.
class TextRenderer : public ListingRenderer {
public:
    explicit TextRenderer(ByteSink& output) : sink(output) {}
    void begin() override {}
    void color(int /*pcColor*/) override {}
    void text(std::string_view cp437) override;
    void lineEnd(std::string_view ending) override;
    void end() override {}

private:
    ByteSink& sink;
    /// The UTF-8 of the latest text piece, kept so its memory is reused.
    std::string glyphs;
};

} // namespace vexlin

#endif
