#ifndef VEXLIN_TEXT_CRLF_SCAN_H
#define VEXLIN_TEXT_CRLF_SCAN_H

#include <cstddef>
#include <string_view>

namespace vexlin {

/// What scanCrLfLines found.
struct CrLfScan {
    /// Where the next line that begins with the lead byte starts; the text's size when no such
    /// line follows.
    std::size_t next = 0;
    /// True when every line from the scan's start up to next ends with CR LF and no 0x1A stands
    /// there (the last line of the text too, when next is its size). Only then is next
    /// meaningful: lines read by the text-line rules (TextLineReader) then begin exactly behind
    /// each LF, so next is the line TextLineReader would find.
    bool crLfOnly = false;
};

/// From the line that begins at from (a line start of text by the text-line rules, before its
/// end), the start of the next line behind it that begins with lead, while every line on the way
/// ends with CR LF and holds no 0x1A; crLfOnly is false as soon as one does not. The bytes are
/// tested sixteen at a time with the compiler's vector types, so a listing of tens of megabytes
/// is scanned many times faster than line by line: nothing in the standard library finds a
/// byte that begins a line while it checks every line end on the way.
CrLfScan scanCrLfLines(std::string_view text, std::size_t from, char lead);

} // namespace vexlin

#endif
