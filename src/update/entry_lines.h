#ifndef VEXLIN_UPDATE_ENTRY_LINES_H
#define VEXLIN_UPDATE_ENTRY_LINES_H

#include <array>
#include <cstddef>
#include <string_view>

namespace vexlin {

/// The longest stored name, and so the longest name an entry line can hold.
inline constexpr std::size_t longestEntryName = 12;

/// The names a line can hold as an entry line, longest first.
struct EntryLineNames {
    std::array<std::string_view, longestEntryName + 1> names{};
    std::size_t count = 0;
};

/// Reads listing lines by the layout of the entry writer: an entry line is "|", the
/// two-character colour code of the name, the name as stored (0 to 12 characters), the
/// points-or-status column and the date's colour switch; continuation lines begin with blanks.
/// A line is taken apart only by that layout, so that a short name is matched exactly and a line
/// that merely begins like an entry is not taken for one.
///
/// True when rest, the part of a line behind a name, begins with a points-or-status column
/// exactly as the entry writer writes it (any two characters as colour code) and the "|" of the
/// date's colour switch behind it. The column is " |" code word " " for the three status words,
/// or 7 - L blanks (none when L is 5 or more), "|", code, the points' L characters ("-" and
/// digits) and two blanks.
bool beginsBehindEntryName(std::string_view rest);

/// The names the line can hold as an entry line: for each length n from 12 down to 0, its
/// characters 4 to 3 + n when the line begins with "|" and beginsBehindEntryName holds for what
/// follows them. A line written by the entry writer holds its own name among them, and nearly
/// always only that one.
EntryLineNames entryLineNames(std::string_view line);

/// True when the line is a whole entry line as the entry writer begins it for a name of
/// nameLength characters: the name's colour switch, the name, the points-or-status column, the
/// date's colour switch, a date of up to 8 characters, two blanks and the description's colour
/// switch.
bool hasEntryLineShape(std::string_view line, std::size_t nameLength);

/// True when the line is a whole entry line (hasEntryLineShape) for a name of any length.
bool hasEntryLineShape(std::string_view line);

/// True for a continuation line as the entry writer writes it: 31 blanks and a colour switch (a
/// further description line) or 33 blanks and a colour switch (the uploader line).
bool hasContinuationShape(std::string_view line);

} // namespace vexlin

#endif
