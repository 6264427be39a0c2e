#include "update/entry_lines.h"

#include <initializer_list>

namespace vexlin {

namespace {

constexpr std::size_t npos = std::string_view::npos;
/// "|" and a two-character colour code.
constexpr std::size_t colorSwitchLength = 3;
/// The room of the upload date.
constexpr std::size_t longestDate = 8;
/// The blanks in front of a continuation line's colour switch: description lines, uploader line.
constexpr std::size_t descriptionIndent = 31;
constexpr std::size_t uploaderIndent = 33;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// True when text has a colour switch at position: "|" and two more characters.
bool colorSwitchAt(std::string_view text, std::size_t position) {
    return text.size() >= position + colorSwitchLength && text[position] == '|';
}

/// The length of the points-or-status column at the start of rest; npos when rest does not
/// begin with one.
std::size_t pointsOrStatusLength(std::string_view rest) {
    // " |" code word " ": one blank is never the padding of points.
    if (rest.size() >= 2 && rest[0] == ' ' && rest[1] == '|') {
        constexpr std::size_t wordStart = 1 + colorSwitchLength;
        constexpr std::size_t wordLength = 7;
        if (rest.size() < wordStart + wordLength + 1 || rest[wordStart + wordLength] != ' ') {
            return npos;
        }
        const std::string_view word = rest.substr(wordStart, wordLength);
        const bool known = word == "UnValid" || word == "OffLine" || word == "Resume!";
        return known ? wordStart + wordLength + 1 : npos;
    }
    std::size_t blanks = 0;
    while (blanks < rest.size() && rest[blanks] == ' ') {
        ++blanks;
    }
    if (!colorSwitchAt(rest, blanks)) {
        return npos;
    }
    const std::size_t pointsStart = blanks + colorSwitchLength;
    std::size_t position = pointsStart;
    if (position < rest.size() && rest[position] == '-') {
        ++position;
    }
    const std::size_t digitsStart = position;
    while (position < rest.size() && isDigit(rest[position])) {
        ++position;
    }
    const std::size_t pointsLength = position - pointsStart;
    // A 16-bit number has at most six characters; up to four are padded to seven columns.
    const std::size_t padding = pointsLength < 5 ? 7 - pointsLength : 0;
    if (position == digitsStart || pointsLength > 6 || blanks != padding ||
        rest.substr(position, 2) != "  ") {
        return npos;
    }
    return position + 2;
}

} // namespace

bool beginsBehindEntryName(std::string_view rest) {
    const std::size_t length = pointsOrStatusLength(rest);
    return length != npos && length < rest.size() && rest[length] == '|';
}

EntryLineNames entryLineNames(std::string_view line) {
    EntryLineNames result;
    if (!colorSwitchAt(line, 0)) {
        return result;
    }
    for (std::size_t length = longestEntryName + 1; length-- > 0;) {
        if (line.size() >= colorSwitchLength + length &&
            beginsBehindEntryName(line.substr(colorSwitchLength + length))) {
            result.names[result.count++] = line.substr(colorSwitchLength, length);
        }
    }
    return result;
}

bool hasEntryLineShape(std::string_view line, std::size_t nameLength) {
    if (!colorSwitchAt(line, 0) || line.size() < colorSwitchLength + nameLength) {
        return false;
    }
    const std::string_view rest = line.substr(colorSwitchLength + nameLength);
    const std::size_t column = pointsOrStatusLength(rest);
    if (column == npos || !colorSwitchAt(rest, column)) {
        return false;
    }
    // The date as stored runs up to the two blanks in front of the description's switch.
    const std::size_t dateStart = column + colorSwitchLength;
    for (std::size_t dateLength = 0; dateLength <= longestDate; ++dateLength) {
        const std::size_t gap = dateStart + dateLength;
        if (rest.size() >= gap + 2 && rest.substr(gap, 2) == "  " && colorSwitchAt(rest, gap + 2)) {
            return true;
        }
    }
    return false;
}

bool hasEntryLineShape(std::string_view line) {
    for (std::size_t length = 0; length <= longestEntryName; ++length) {
        if (hasEntryLineShape(line, length)) {
            return true;
        }
    }
    return false;
}

bool hasContinuationShape(std::string_view line) {
    for (const std::size_t indent : {descriptionIndent, uploaderIndent}) {
        if (line.size() >= indent && line.substr(0, indent).find_first_not_of(' ') == npos &&
            colorSwitchAt(line, indent)) {
            return true;
        }
    }
    return false;
}

} // namespace vexlin
