// Fuzzes reorderedEntries and entriesNotYetListed against a naive model that follows their rules
// word for word, line by line, with no index:
// - the lines are cut from each text by the text-line rules (CR, LF or CR LF ends a line, 0x1A
//   ends the text), whole however long; in the old listing a 0x1A is dropped instead;
// - a line holds name N as an entry line when it is "|", two characters, N, and then one of the
//   points-or-status columns the entry writer writes, tried one by one, and "|"; of the names
//   of the .DIR file it holds, the longest counts; when it holds none so, its characters 4 to
//   15 with each tab widened to the next multiple of 8 count when they are a name;
// - the entries begin behind the old header's lines when they are the new header's lines;
//   otherwise at the first line holding a name whose line has the whole entry shape and whose
//   next lines are continuation lines up to the end or a line of the whole entry shape; else at
//   the first line holding a name; else nowhere; a line whose next line beginning with "|"
//   holds the same name is passed over by both searches;
// - every line that begins with "|" begins an entry, up to the next one or the end of its text;
// - the n-th record of a name takes the n-th entry of the name, or the first when there are
//   fewer; an appended entry is kept by entriesNotYetListed while its name has fewer entries
//   than records.
//
// Input: a byte whose low 6 bits are the number of names and whose bit 6 puts the header in
// front of the old listing, then each name as a length byte (12 and above mean 12, the width
// of a stored name) and its characters, the new header and the appended entries each as a
// length byte and its bytes, then the old listing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "update/listing_reorder.h"

namespace vexlin {

namespace {

/// One line of a text: its characters (uncut) and its bytes in the text with its line end.
struct NaiveLine {
    std::string text;
    std::string raw;
};

/// The lines of text, one character at a time; a 0x1A ends the text, or is dropped when
/// dropEndOfText is true.
std::vector<NaiveLine> naiveLines(std::string_view source, bool dropEndOfText = false) {
    std::string text(source.substr(0, dropEndOfText ? source.size() : source.find('\x1A')));
    std::erase(text, '\x1A');
    std::vector<NaiveLine> lines;
    NaiveLine line;
    std::size_t position = 0;
    while (position < text.size()) {
        const char c = text[position++];
        line.raw += c;
        if (c != '\r' && c != '\n') {
            line.text += c;
            if (position < text.size()) {
                continue;
            }
        } else if (c == '\r' && position < text.size() && text[position] == '\n') {
            line.raw += text[position++];
        }
        lines.push_back(line);
        line = NaiveLine();
    }
    return lines;
}

/// The line as the reorder copies it: whole.
std::string cut(const std::string& line) {
    return line;
}

/// Characters 4 to 15 of line with its tabs widened; none for a shorter line.
std::optional<std::string> columnsFourToFifteen(const std::string& line) {
    std::string widened;
    for (const char c : line) {
        if (c == '\t') {
            widened += ' ';
            while (widened.size() % 8 != 0) {
                widened += ' ';
            }
        } else {
            widened += c;
        }
    }
    return widened.size() >= 15 ? std::optional(widened.substr(3, 12)) : std::nullopt;
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The length of the points-or-status column at the start of rest, trying each form the entry
/// writer has; none when rest begins with none of them.
std::optional<std::size_t> columnLength(std::string_view rest) {
    for (const std::string_view word : {"UnValid", "OffLine", "Resume!"}) {
        if (rest.size() >= 12 && rest.substr(0, 2) == " |" && rest.substr(4, 7) == word &&
            rest[11] == ' ') {
            return 12;
        }
    }
    for (std::size_t length = 1; length <= 6; ++length) {
        const std::size_t blanks = length <= 4 ? 7 - length : 0;
        if (rest.size() < blanks + 3 + length + 2) {
            continue;
        }
        const std::string_view points = rest.substr(blanks + 3, length);
        const bool number = isDigits(points) || (points[0] == '-' && isDigits(points.substr(1)));
        if (rest.substr(0, blanks) == std::string(blanks, ' ') && rest[blanks] == '|' && number &&
            rest.substr(blanks + 3 + length, 2) == "  ") {
            return blanks + 3 + length + 2;
        }
    }
    return std::nullopt;
}

/// True when the line holds name as an entry line.
bool holdsName(const std::string& line, const std::string& name) {
    if (line.size() < 3 + name.size() || line[0] != '|' || line.substr(3, name.size()) != name) {
        return false;
    }
    const std::string rest = line.substr(3 + name.size());
    const std::optional<std::size_t> column = columnLength(rest);
    return column && *column < rest.size() && rest[*column] == '|';
}

/// The longest of names that the line holds; none when it holds none.
std::optional<std::string> nameOf(const std::string& line, const std::vector<std::string>& names) {
    std::optional<std::string> longest;
    for (const std::string& name : names) {
        if (holdsName(line, name) && (!longest || name.size() > longest->size())) {
            longest = name;
        }
    }
    if (longest || line.empty() || line[0] != '|') {
        return longest;
    }
    const std::optional<std::string> columns = columnsFourToFifteen(line);
    if (columns && std::find(names.begin(), names.end(), *columns) != names.end()) {
        return columns;
    }
    return std::nullopt;
}

/// True when the next line after index i that begins with "|" holds the same name as line i.
bool nextEntryLineHoldsSameName(const std::vector<NaiveLine>& lines, std::size_t i,
                                const std::vector<std::string>& names) {
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        if (!lines[j].text.empty() && lines[j].text[0] == '|') {
            return nameOf(lines[j].text, names) == nameOf(lines[i].text, names);
        }
    }
    return false;
}

/// True when the line is a whole entry line for a name of nameLength characters.
bool wholeEntryLine(const std::string& line, std::size_t nameLength) {
    if (line.size() < 3 + nameLength || line[0] != '|') {
        return false;
    }
    const std::string rest = line.substr(3 + nameLength);
    const std::optional<std::size_t> column = columnLength(rest);
    if (!column || rest.size() < *column + 3 || rest[*column] != '|') {
        return false;
    }
    for (std::size_t date = 0; date <= 8; ++date) {
        const std::size_t gap = *column + 3 + date;
        if (rest.size() >= gap + 5 && rest.substr(gap, 3) == "  |") {
            return true;
        }
    }
    return false;
}

bool wholeEntryLineOfAnyName(const std::string& line) {
    for (std::size_t length = 0; length <= 12; ++length) {
        if (wholeEntryLine(line, length)) {
            return true;
        }
    }
    return false;
}

bool continuationLine(const std::string& line) {
    for (const std::size_t indent : {31u, 33u}) {
        if (line.size() >= indent + 3 && line.substr(0, indent) == std::string(indent, ' ') &&
            line[indent] == '|') {
            return true;
        }
    }
    return false;
}

/// The index of the first old line that belongs to the entries.
std::size_t naiveEntriesStart(const std::vector<NaiveLine>& old,
                              const std::vector<NaiveLine>& header,
                              const std::vector<std::string>& names) {
    bool sameHeader = header.size() <= old.size();
    for (std::size_t i = 0; sameHeader && i < header.size(); ++i) {
        sameHeader = old[i].text == header[i].text;
    }
    if (sameHeader) {
        return header.size();
    }
    for (std::size_t i = 0; i < old.size(); ++i) {
        const std::string line = cut(old[i].text);
        const std::optional<std::string> name = nameOf(line, names);
        if (!name || !wholeEntryLine(line, name->size()) ||
            nextEntryLineHoldsSameName(old, i, names)) {
            continue;
        }
        bool startsEntry = true;
        for (std::size_t j = i + 1; j < old.size(); ++j) {
            const std::string next = cut(old[j].text);
            if (!next.empty() && next[0] == '|') {
                startsEntry = wholeEntryLineOfAnyName(next);
                break;
            }
            if (!continuationLine(next)) {
                startsEntry = false;
                break;
            }
        }
        if (startsEntry) {
            return i;
        }
    }
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (nameOf(cut(old[i].text), names) && !nextEntryLineHoldsSameName(old, i, names)) {
            return i;
        }
    }
    return old.size();
}

/// An entry: the name its line holds (none for a line that holds none), its lines as the
/// reorder writes them, and its bytes as they stand.
struct NaiveEntry {
    std::optional<std::string> name;
    std::string written;
    std::string raw;
};

/// The entries of lines from index first on.
std::vector<NaiveEntry> naiveEntries(const std::vector<NaiveLine>& lines, std::size_t first,
                                     const std::vector<std::string>& names) {
    std::vector<NaiveEntry> entries;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::string line = cut(lines[i].text);
        if (line.empty() || line[0] != '|') {
            if (!entries.empty()) {
                entries.back().written += line + "\r\n";
                entries.back().raw += lines[i].raw;
            }
            continue;
        }
        entries.push_back(NaiveEntry{nameOf(line, names), line + "\r\n", lines[i].raw});
    }
    return entries;
}

} // namespace

} // namespace vexlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexlin;
    FuzzBytes input(data, size);
    const std::uint8_t first = input.takeByte();
    const std::size_t nameCount = first & 63u;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < nameCount && input.remaining() > 0; ++i) {
        const std::size_t length = std::min<std::size_t>(input.takeByte(), 12);
        names.emplace_back(input.take(length));
    }
    const std::string header(input.take(input.takeByte()));
    const std::string appended(input.take(input.takeByte()));
    std::string old((first & 64u) != 0 ? header : std::string());
    old += input.rest();

    const std::vector<NaiveLine> oldLines = naiveLines(old, true);
    // Entries whose lines are the old listing's lines before the appended ones.
    const std::vector<NaiveEntry> oldEntries =
        naiveEntries(oldLines, naiveEntriesStart(oldLines, naiveLines(header), names), names);
    const std::vector<NaiveEntry> appendedEntries = naiveEntries(naiveLines(appended), 0, names);
    std::vector<NaiveEntry> entries = oldEntries;
    entries.insert(entries.end(), appendedEntries.begin(), appendedEntries.end());

    std::string expected;
    std::map<std::string, std::size_t> recordsSoFar;
    for (const std::string& name : names) {
        const std::size_t earlier = recordsSoFar[name]++;
        std::vector<const NaiveEntry*> ofName;
        for (const NaiveEntry& entry : entries) {
            if (entry.name == name) {
                ofName.push_back(&entry);
            }
        }
        if (!ofName.empty()) {
            expected += ofName[earlier < ofName.size() ? earlier : 0]->written;
        }
    }
    fuzzCheck(reorderedEntries(old, header, appended, names) == expected,
              "reorderedEntries differs from the naive model");

    std::map<std::string, std::size_t> records;
    std::map<std::string, std::size_t> listed;
    for (const std::string& name : names) {
        ++records[name];
    }
    for (const NaiveEntry& entry : oldEntries) {
        if (entry.name) {
            ++listed[*entry.name];
        }
    }
    std::string kept;
    for (const NaiveEntry& entry : appendedEntries) {
        if (entry.name && listed[*entry.name] < records[*entry.name]) {
            ++listed[*entry.name];
            kept += entry.raw;
        }
    }
    fuzzCheck(entriesNotYetListed(old, header, appended, names) == kept,
              "entriesNotYetListed differs from the naive model");
    return 0;
}
