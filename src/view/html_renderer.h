#ifndef VEXLIN_VIEW_HTML_RENDERER_H
#define VEXLIN_VIEW_HTML_RENDERER_H

#include <string>
#include <string_view>

#include "view/listing_scanner.h"

namespace vexlin {

/// Writes a listing as one self-contained web page: a style sheet with the 16 PC text colours as
/// the classes c00 to c15, and the listing in a pre block on black, each run of text in a span
/// of its colour (light grey until the first colour switch). Every byte becomes the glyph a PC
/// screen has for it, with "&", "<", ">" and both quotes written as character references, so no
/// byte of a description can become markup or script; the page also forbids scripts and
/// anything loaded from elsewhere.
class HtmlRenderer : public ListingRenderer {
public:
    /// The page's title is pageTitle, code page 437 bytes like the listing's.
    HtmlRenderer(ByteSink& output, std::string_view pageTitle) : sink(output), title(pageTitle) {}
    void begin() override;
    void color(int pcColor) override;
    void text(std::string_view cp437) override;
    void lineEnd(std::string_view ending) override;
    void end() override;

private:
    ByteSink& sink;
    std::string title;
    /// The colour of the next text: the latest colour switch.
    int wantedColor = 7;
    /// The colour of the span that is open; 0 while none is.
    int openColor = 0;
    /// The markup of the latest piece, kept so its memory is reused.
    std::string markup;
};

} // namespace vexlin

#endif
