#include "view/html_renderer.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/cp437_text.h"

namespace vexlin {

namespace {

/// The 16 PC text colours as a VGA card shows them, by colour number.
constexpr std::array<std::string_view, 16> pcColorRgb = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

/// The class of colour 0..15: "c" and the colour's two digits, as in its pipe code.
std::string colorClass(int pcColor) {
    return std::string{'c', static_cast<char>('0' + pcColor / 10),
                       static_cast<char>('0' + pcColor % 10)};
}

/// True for a byte that stands for itself in a page: printable ASCII that HTML does not read
/// as markup.
constexpr bool standsForItself(char byte) {
    return byte >= ' ' && byte <= '~' && byte != '&' && byte != '<' && byte != '>' && byte != '"' &&
           byte != '\'';
}

/// Appends the glyphs of cp437 to markup, with the characters that HTML reads as markup written
/// as character references.
void appendEscapedGlyphs(std::string& markup, std::string_view cp437) {
    std::size_t position = 0;
    while (position < cp437.size()) {
        // A run of bytes that stand for themselves goes in as one piece.
        std::size_t end = position;
        while (end < cp437.size() && standsForItself(cp437[end])) {
            ++end;
        }
        markup.append(cp437.substr(position, end - position));
        if (end == cp437.size()) {
            break;
        }
        switch (const char byte = cp437[end]) {
        case '&':
            markup += "&amp;";
            break;
        case '<':
            markup += "&lt;";
            break;
        case '>':
            markup += "&gt;";
            break;
        case '"':
            markup += "&quot;";
            break;
        case '\'':
            markup += "&#39;";
            break;
        default:
            // Control bytes and NUL come out as printable glyphs, never as themselves.
            markup += cp437GlyphUtf8(static_cast<std::uint8_t>(byte));
            break;
        }
        position = end + 1;
    }
}

} // namespace

std::string htmlText(std::string_view cp437) {
    std::string markup;
    appendEscapedGlyphs(markup, cp437);
    return markup;
}

std::string htmlPageStart(std::string_view cp437Title, const HtmlPageParts& parts) {
    std::string markup = "<!DOCTYPE html>\n"
                         "<html>\n"
                         "<head>\n"
                         "<meta charset=\"utf-8\">\n"
                         "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    // The policy is the program's own text, which holds no double quote.
    markup += parts.policy;
    markup += "\">\n"
              "<title>";
    appendEscapedGlyphs(markup, cp437Title);
    markup += "</title>\n"
              "<style>\n"
              "body { margin: 0; background: #000000; }\n"
              "pre { margin: 0; padding: 8px; background: #000000; color: #AAAAAA;\n"
              "      font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; "
              "font-size: 16px; }\n";
    for (std::size_t color = 0; color < pcColorRgb.size(); ++color) {
        markup += "." + colorClass(static_cast<int>(color)) + " { color: ";
        markup += pcColorRgb[color];
        markup += "; }\n";
    }
    markup += parts.style;
    markup += "</style>\n";
    markup += parts.head;
    markup += "</head>\n"
              "<body>\n";
    return markup;
}

void HtmlRenderer::begin() {
    wantedColor = 7;
    openColor = 0;
    // The parser drops one line end right behind <pre>, so the listing's own first line end,
    // if it begins with one, is kept.
    sink.write(htmlPageStart(title, parts) + parts.beforeListing + "<pre>\n");
}

void HtmlRenderer::color(int pcColor) {
    wantedColor = pcColor;
}

void HtmlRenderer::text(std::string_view cp437) {
    markup.clear();
    // A span opens only for text, so colour switches with no text between them leave no empty
    // spans behind.
    if (openColor != wantedColor) {
        if (openColor != 0) {
            markup += "</span>";
        }
        markup += "<span class=\"" + colorClass(wantedColor) + "\">";
        openColor = wantedColor;
    }
    appendEscapedGlyphs(markup, cp437);
    sink.write(markup);
}

void HtmlRenderer::lineEnd(std::string_view /*ending*/) {
    sink.write("\n");
}

void HtmlRenderer::closeSpan() {
    if (openColor != 0) {
        sink.write("</span>");
        openColor = 0;
    }
}

void HtmlRenderer::insertMarkup(std::string_view text) {
    closeSpan();
    sink.write(text);
}

void HtmlRenderer::end() {
    closeSpan();
    sink.write("</pre>\n"
               "</body>\n"
               "</html>\n");
}

} // namespace vexlin
