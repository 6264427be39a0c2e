#include "listing/entry_line.h"

#include <initializer_list>
#include <iterator>

#include "text/text_lines.h"

namespace vexlin {

namespace {

constexpr std::size_t npos = std::string_view::npos;
/// The room of the upload date.
constexpr std::size_t longestDate = 8;
/// The width of a status word.
constexpr std::size_t statusWordLength = 7;
/// Tab stops lie at the positions that are multiples of this.
constexpr std::size_t tabWidth = 8;

/// The status words, in the order of the status bits they stand for.
constexpr std::string_view statusWords[] = {"UnValid", "OffLine", "Resume!"};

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
        if (rest.size() < wordStart + statusWordLength + 1 ||
            rest[wordStart + statusWordLength] != ' ') {
            return npos;
        }
        const std::string_view word = rest.substr(wordStart, statusWordLength);
        const bool known =
            word == statusWords[0] || word == statusWords[1] || word == statusWords[2];
        return known ? wordStart + statusWordLength + 1 : npos;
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

std::optional<std::string_view> statusWord(std::uint8_t flags) {
    constexpr std::uint8_t bits[] = {FileEntryRecord::unvalidatedBit, FileEntryRecord::offlineBit,
                                     FileEntryRecord::resumeBit};
    for (std::size_t i = 0; i < std::size(bits); ++i) {
        if ((flags & bits[i]) != 0) {
            return statusWords[i];
        }
    }
    return std::nullopt;
}

std::string pointsOrStatusColumn(const FileEntryRecord& record, std::string_view filePointsColor) {
    if (const std::optional<std::string_view> word = statusWord(record.statusFlags())) {
        std::string column = " |";
        column += filePointsColor;
        column += *word;
        column += ' ';
        return column;
    }
    const std::string points = std::to_string(record.filePoints());
    // Up to four characters the number is right-aligned in a nine-column field; five or more
    // get no leading blank at all, so the date moves left.
    const std::size_t leadingBlanks = points.size() < 5 ? 7 - points.size() : 0;
    std::string column(leadingBlanks, ' ');
    column += '|';
    column += filePointsColor;
    column += points;
    column += "  ";
    return column;
}

std::string entryLineStart(const FileEntryRecord& record, const EntryColors& colors) {
    // Every entry of a listing starts so: room for the usual line at once.
    std::string line;
    line.reserve(64);
    line += '|';
    line += colors.fileName;
    line += listingFieldText(record.storedName());
    line += pointsOrStatusColumn(record, colors.filePoints);
    line += '|';
    line += colors.fileDate;
    line += listingFieldText(record.uploadDate());
    line += "  ";
    return line;
}

void appendFirstDescriptionLine(std::string& out, std::string_view text,
                                std::string_view descriptionColor) {
    out += '|';
    out += descriptionColor;
    out += text;
    out += "\r\n";
}

void appendContinuationLine(std::string& out, std::string_view text,
                            std::string_view descriptionColor) {
    out.append(descriptionIndent, ' ');
    appendFirstDescriptionLine(out, text, descriptionColor);
}

std::string firstDescriptionLine(std::string_view text, std::string_view descriptionColor) {
    std::string line;
    appendFirstDescriptionLine(line, text, descriptionColor);
    return line;
}

std::string continuationLine(std::string_view text, std::string_view descriptionColor) {
    std::string line;
    appendContinuationLine(line, text, descriptionColor);
    return line;
}

std::string uploaderLine(const FileEntryRecord& record, std::string_view uploaderColor) {
    // Room for the longest uploader line at once.
    std::string line;
    line.reserve(128);
    line.append(uploaderIndent, ' ');
    line += '|';
    line += uploaderColor;
    line += "U\\L by ";
    line += listingFieldText(record.uploaderName());
    line += " on ";
    line += listingFieldText(record.uploadDate());
    line += "\r\n";
    return line;
}

bool beginsBehindEntryName(std::string_view rest) {
    const std::size_t length = pointsOrStatusLength(rest);
    return length != npos && length < rest.size() && rest[length] == '|';
}

EntryLineNames::EntryLineNames(std::string_view line) {
    if (!colorSwitchAt(line, 0)) {
        return;
    }
    bool tabs = false;
    for (std::size_t i = 0; i < line.size() && prefixLength < prefix.size(); ++i) {
        if (line[i] != '\t') {
            prefix[prefixLength++] = line[i];
            continue;
        }
        tabs = true;
        do {
            prefix[prefixLength++] = ' ';
        } while (prefixLength % tabWidth != 0 && prefixLength < prefix.size());
    }
    // The writer's layout holds no tab, so a line with one in its name is read by the columns
    // alone.
    if (!tabs) {
        for (std::size_t length = longestEntryName + 1; length-- > 0;) {
            if (line.size() >= colorSwitchLength + length &&
                beginsBehindEntryName(line.substr(colorSwitchLength + length))) {
                add(length);
            }
        }
    }
    if (prefixLength >= colorSwitchLength + longestEntryName) {
        add(longestEntryName);
    }
}

void EntryLineNames::add(std::size_t length) {
    for (std::size_t i = 0; i < count; ++i) {
        if (lengths[i] == length) {
            return;
        }
    }
    lengths[count++] = static_cast<std::uint8_t>(length);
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
