#include "text/cp437_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iconv.h>
#include <map>

namespace vexlin {

namespace {

/// The glyphs that a PC shows for the control bytes 0x01..0x1F.
constexpr std::array<std::string_view, 31> controlGlyphs = {
    "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022", "\u25D8",
    "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C", "\u25BA",
    "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8", "\u2191",
    "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",
};

/// The UTF-8 bytes of one glyph; no glyph of the code page needs more than four.
struct Glyph {
    std::array<char, 4> bytes{};
    std::size_t length = 0;

    void set(std::string_view utf8) {
        length = std::min(utf8.size(), bytes.size());
        std::copy_n(utf8.begin(), length, bytes.begin());
    }
    std::string_view view() const { return std::string_view(bytes.data(), length); }
};

struct Cp437Tables {
    std::array<Glyph, 256> glyphs;
    /// The UTF-8 sequence of each glyph of 0x80..0xFF, to its byte.
    std::map<std::string, char, std::less<>> bytesOfGlyphs;
};

/// The UTF-8 form of a byte 0x80..0xFF by iconv; "?" when it has none.
Glyph highGlyphFromIconv(iconv_t converter, std::uint8_t byte) {
    char input = static_cast<char>(byte);
    std::array<char, 8> output{};
    char* in = &input;
    std::size_t inLeft = 1;
    char* out = output.data();
    std::size_t outLeft = output.size();
    Glyph glyph;
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0 || output.size() - outLeft > glyph.bytes.size()) {
        glyph.set("?");
    } else {
        glyph.set(std::string_view(output.data(), output.size() - outLeft));
    }
    return glyph;
}

Cp437Tables buildTables() {
    Cp437Tables tables;
    tables.glyphs[0].set(" ");
    for (std::size_t byte = 1; byte < 0x20; ++byte) {
        tables.glyphs[byte].set(controlGlyphs[byte - 1]);
    }
    for (std::size_t byte = 0x20; byte < 0x7F; ++byte) {
        const char character = static_cast<char>(byte);
        tables.glyphs[byte].set(std::string_view(&character, 1));
    }
    tables.glyphs[0x7F].set("\u2302");
    const iconv_t converter = iconv_open("UTF-8", "CP437");
    const bool haveConverter = converter != reinterpret_cast<iconv_t>(-1);
    for (std::size_t byte = 0x80; byte < 0x100; ++byte) {
        Glyph& glyph = tables.glyphs[byte];
        if (haveConverter) {
            glyph = highGlyphFromIconv(converter, static_cast<std::uint8_t>(byte));
        } else {
            glyph.set("?");
        }
        if (glyph.view() != "?") {
            tables.bytesOfGlyphs.emplace(std::string(glyph.view()), static_cast<char>(byte));
        }
    }
    if (haveConverter) {
        iconv_close(converter);
    }
    return tables;
}

const Cp437Tables& tables() {
    static const Cp437Tables built = buildTables();
    return built;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

/// The length of the well-formed UTF-8 sequence (no overlong form, no surrogate, at most
/// U+10FFFF) at the start of text; 0 when there is none.
std::size_t sequenceLength(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < secondLow || at(1) > secondHigh) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(at(i))) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string_view cp437GlyphUtf8(std::uint8_t byte) {
    return tables().glyphs[byte].view();
}

std::string utf8ToCp437(std::string_view utf8) {
    std::string result;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            result += utf8[i];
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(utf8.substr(i));
        if (length == 0) {
            result += '?';
            ++i;
            continue;
        }
        const auto& known = tables().bytesOfGlyphs;
        const auto found = known.find(utf8.substr(i, length));
        result += found != known.end() ? found->second : '?';
        i += length;
    }
    return result;
}

} // namespace vexlin
