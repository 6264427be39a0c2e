// Fuzzes listingLines and reorderedEntries against a naive search that follows their rules
// word for word: the lines are cut from the text by the text-line rules, the old header ends at
// the first line that begins with "|" and carries one of the names at characters 4 to 15, and
// below it each name in turn takes the first line carrying it and the lines behind it up to the
// next line that begins with "|".
//
// Input: a byte whose low 6 bits are the number of names, then each name as a length byte (12
// and above mean 12, the width of a stored name) and its characters, then the listing text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "update/listing_reorder.h"

namespace vexlin {

namespace {

/// The lines of text, one character at a time: CR ends a line, an LF behind it goes with it,
/// 0x1A ends the text, and each line is cut at the listing line limit.
std::vector<std::string> naiveLines(std::string_view text) {
    text = text.substr(0, text.find('\x1A'));
    std::vector<std::string> lines;
    std::string line;
    std::size_t position = 0;
    while (position < text.size()) {
        const char c = text[position++];
        if (c != '\r') {
            line += c;
            if (position < text.size()) {
                continue;
            }
        } else if (position < text.size() && text[position] == '\n') {
            ++position;
        }
        lines.push_back(line.substr(0, listingLineLimit));
        line.clear();
    }
    return lines;
}

/// True for a line whose first character is "|".
bool beginsWithPipe(const std::string& line) {
    return !line.empty() && line[0] == '|';
}

/// Characters 4 to 15 of the line as far as it reaches; nothing for a line of 3 or fewer.
std::string nameField(const std::string& line) {
    return line.size() > 3 ? line.substr(3, 12) : std::string();
}

/// The entries by a search from the header's end for each name in turn.
std::string naiveReorder(const std::vector<std::string>& lines,
                         const std::vector<std::string>& names) {
    std::size_t first = lines.size();
    for (std::size_t i = 0; i < lines.size() && first == lines.size(); ++i) {
        if (beginsWithPipe(lines[i]) &&
            std::find(names.begin(), names.end(), nameField(lines[i])) != names.end()) {
            first = i;
        }
    }
    std::string entries;
    for (const std::string& name : names) {
        for (std::size_t i = first; i < lines.size(); ++i) {
            if (nameField(lines[i]) != name) {
                continue;
            }
            entries += lines[i] + "\r\n";
            for (std::size_t j = i + 1; j < lines.size() && !beginsWithPipe(lines[j]); ++j) {
                entries += lines[j] + "\r\n";
            }
            break;
        }
    }
    return entries;
}

} // namespace

} // namespace vexlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexlin;
    FuzzBytes input(data, size);
    const std::size_t nameCount = input.takeByte() & 63u;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < nameCount && input.remaining() > 0; ++i) {
        const std::size_t length = std::min<std::size_t>(input.takeByte(), 12);
        names.emplace_back(input.take(length));
    }
    const std::string_view text = input.rest();

    const std::vector<std::string> lines = listingLines(text);
    fuzzCheck(lines == naiveLines(text), "listingLines differs from the text-line rules");
    for (const std::string& line : lines) {
        fuzzCheck(line.size() <= listingLineLimit, "listing line longer than its limit");
    }
    const std::string entries = reorderedEntries(lines, names);
    fuzzCheck(entries == naiveReorder(lines, names), "reorderedEntries differs from the search");
    return 0;
}
