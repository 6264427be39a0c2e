#ifndef VEXLIN_VIEW_HTML_RENDERER_H
#define VEXLIN_VIEW_HTML_RENDERER_H

#include <string>
#include <string_view>
#include <utility>

#include "view/listing_scanner.h"

namespace vexlin {

/// The content security policy of vexlin-view's page: nothing is loaded or run, and only the
/// page's own style sheet applies.
inline constexpr std::string_view viewerSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'";

/// What a page holds beyond vexlin-view's own page, for the pages of a web site.
struct HtmlPageParts {
    /// The page's content security policy.
    std::string policy = std::string(viewerSecurityPolicy);
    /// Rules added at the end of the style sheet.
    std::string style;
    /// Markup at the end of the head (a script element of the site, say).
    std::string head;
    /// Markup in the body in front of the listing.
    std::string beforeListing;
};

/// Code page 437 text as HTML text: every byte the glyph a PC screen has for it (control bytes
/// and NUL as printable glyphs), with "&", "<", ">" and both quotes written as character
/// references, so that it can stand in an element or in a quoted attribute value.
std::string htmlText(std::string_view cp437);

/// A page up to and including its body's start tag: the charset, parts.policy as a
/// Content-Security-Policy in a meta element, the title (code page 437, as htmlText writes it),
/// the style sheet of the PC colours (the classes c00 to c15, a black page) with parts.style,
/// and parts.head. parts.beforeListing is not part of it.
std::string htmlPageStart(std::string_view cp437Title, const HtmlPageParts& parts);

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
    /// A page with parts added to vexlin-view's page (another policy, a script, markup in front
    /// of the listing).
    HtmlRenderer(ByteSink& output, std::string_view pageTitle, HtmlPageParts pageParts)
        : sink(output), title(pageTitle), parts(std::move(pageParts)) {}
    void begin() override;
    void color(int pcColor) override;
    void text(std::string_view cp437) override;
    void lineEnd(std::string_view ending) override;
    void end() override;
    /// Writes markup as it stands between two pieces of the listing (an element that holds an
    /// entry, say), the span of the colour open so far closed in front of it; the next text
    /// opens one in the latest colour again. The caller keeps the elements it opens balanced.
    void insertMarkup(std::string_view markup);

private:
    /// Closes the span that is open, if one is.
    void closeSpan();

    ByteSink& sink;
    std::string title;
    HtmlPageParts parts;
    /// The colour of the next text: the latest colour switch.
    int wantedColor = 7;
    /// The colour of the span that is open; 0 while none is.
    int openColor = 0;
    /// The markup of the latest piece, kept so its memory is reused.
    std::string markup;
};

} // namespace vexlin

#endif
