#ifndef VEXLIN_VIEW_TERMINAL_RENDERER_H
#define VEXLIN_VIEW_TERMINAL_RENDERER_H

#include <string>
#include <string_view>

#include "view/listing_scanner.h"

namespace vexlin {

/// Shows a listing on a terminal as the BBS shows it to a caller: colour switches become the
/// terminal's colour sequences, text starts in light grey and the colours are reset at the end,
/// and every other byte becomes the UTF-8 form of the glyph a PC screen has for it, so no byte
/// of an uploaded description reaches the terminal as a control sequence.
class TerminalRenderer : public ListingRenderer {
public:
    explicit TerminalRenderer(ByteSink& output) : sink(output) {}
    void begin() override;
    void color(int pcColor) override;
    void text(std::string_view cp437) override;
    void lineEnd(std::string_view ending) override;
    void end() override;

private:
    ByteSink& sink;
    /// The UTF-8 of the latest text piece, kept so its memory is reused.
    std::string glyphs;
};

} // namespace vexlin

#endif
