#ifndef VEXLIN_TEXT_CP437_TEXT_H
#define VEXLIN_TEXT_CP437_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlin {

/// The UTF-8 form of the glyph that a PC screen shows for a code page 437 byte: the graphic
/// symbols for 0x01..0x1F and 0x7F, a blank for 0x00, the iconv "CP437" table for 0x80..0xFF
/// ('?' where that table is missing). The table is built on first use.
std::string_view cp437GlyphUtf8(std::uint8_t byte);

/// Code page 437 text for UTF-8 text: ASCII stays, other characters go through the reverse of
/// the 0x80..0xFF table, and a character the code page lacks or a byte of an invalid sequence
/// becomes '?'.
std::string utf8ToCp437(std::string_view utf8);

} // namespace vexlin

#endif
