#ifndef VEXLIN_LISTING_ENTRY_LINE_H
#define VEXLIN_LISTING_ENTRY_LINE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/records.h"

namespace vexlin {

/// The layout of a listing entry, written and read in this one place.
///
/// An entry is its entry line, "|" + name colour + the stored name, the points-or-status column,
/// "|" + date colour + the upload date, two blanks and the first description line; then the
/// further description lines, 31 blanks and "|" + description colour each; then, when the
/// settings ask for it, the uploader line, 33 blanks, "|" + uploader colour and
/// "U\L by NAME on DATE". Every line ends with CR LF. Only the entry line begins with "|".

/// "|" and a two-character colour code.
inline constexpr std::size_t colorSwitchLength = 3;
/// The longest stored name, and so the longest name an entry line holds at characters 4 to 15.
inline constexpr std::size_t longestEntryName = 12;
/// The most characters of a description line that the listing shows.
inline constexpr std::size_t firstLineLimit = 46;
/// The blanks in front of a further description line and in front of the uploader line.
inline constexpr std::size_t descriptionIndent = 31;
inline constexpr std::size_t uploaderIndent = 33;

/// The status word that stands in place of the points, by the first status bit set of flags
/// (not validated, offline, resumable); none when no such bit is set.
std::optional<std::string_view> statusWord(std::uint8_t flags);

/// The points-or-status column of an entry line, colour switch included: " |" code word " "
/// for a status word, otherwise 7 - L blanks (none when the points' text has 5 or more
/// characters), "|" code, the points and two blanks.
std::string pointsOrStatusColumn(const FileEntryRecord& record, std::string_view filePointsColor);

/// The colour codes an entry is written with.
struct EntryColors {
    std::string fileName;
    std::string filePoints;
    std::string fileDate;
    std::string description;
    std::string uploader;
};

/// The entry line up to its description: the name, the points-or-status column, the date and the
/// two blanks. BBS fields go in by listingFieldText.
std::string entryLineStart(const FileEntryRecord& record, const EntryColors& colors);

/// The line that finishes an entry line: "|", the colour code, the text, CR LF.
std::string firstDescriptionLine(std::string_view text, std::string_view descriptionColor);

/// A further description line: 31 blanks, "|", the colour code, the text, CR LF, so the text
/// stands under the first line.
std::string continuationLine(std::string_view text, std::string_view descriptionColor);

/// Appends firstDescriptionLine(text, descriptionColor) to out.
void appendFirstDescriptionLine(std::string& out, std::string_view text,
                                std::string_view descriptionColor);

/// Appends continuationLine(text, descriptionColor) to out.
void appendContinuationLine(std::string& out, std::string_view text,
                            std::string_view descriptionColor);

/// The uploader line of record, CR LF included.
std::string uploaderLine(const FileEntryRecord& record, std::string_view uploaderColor);

/// True for a line that begins an entry: its first character is "|".
inline bool beginsEntry(std::string_view line) {
    return !line.empty() && line.front() == '|';
}

/// The names a line can hold as an entry line, in the order they are to be tried: first those
/// that the writer's exact layout gives (the name, then a points-or-status column as the writer
/// writes it and the date's colour switch), longest first; then the characters 4 to 15 behind
/// "|" and the two-character code, with every tab counting as the blanks up to the next
/// position that is a multiple of 8 (as editors that turn blanks into tabs leave a line), and
/// the shorter names there that a blank, a tab or "|" follows, longest first. A line written by
/// the entry writer holds its own name first; a line padded another way, by hand or by another
/// tool, still holds its 12-character name.
class EntryLineNames {
public:
    explicit EntryLineNames(std::string_view line);
    /// The number of names.
    std::size_t size() const { return count; }
    /// Name i, a view into this object.
    std::string_view operator[](std::size_t i) const {
        return std::string_view(prefix.data() + colorSwitchLength, lengths[i]);
    }

private:
    void add(std::size_t length);

    /// The line's first characters, tabs expanded.
    std::array<char, colorSwitchLength + longestEntryName + 1> prefix{};
    std::size_t prefixLength = 0;
    std::array<std::uint8_t, 2 * (longestEntryName + 1)> lengths{};
    std::size_t count = 0;
};

/// True when rest, the part of a line behind a name, begins with a points-or-status column
/// exactly as the entry writer writes it (any two characters as colour code) and the "|" of the
/// date's colour switch behind it.
bool beginsBehindEntryName(std::string_view rest);

/// True when the line is a whole entry line as the entry writer begins it for a name of
/// nameLength characters: the name's colour switch, the name, the points-or-status column, the
/// date's colour switch, a date of up to 8 characters, two blanks and the description's colour
/// switch. Only the search for the end of an old header asks for the whole shape.
bool hasEntryLineShape(std::string_view line, std::size_t nameLength);

/// True when the line is a whole entry line (hasEntryLineShape) for a name of any length.
bool hasEntryLineShape(std::string_view line);

/// True for a continuation line as the entry writer writes it: 31 blanks and a colour switch (a
/// further description line) or 33 blanks and a colour switch (the uploader line).
bool hasContinuationShape(std::string_view line);

} // namespace vexlin

#endif
