#include "update/old_listing.h"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "listing/entry_line.h"
#include "text/text_lines.h"

namespace vexlin {
namespace {

using namespace std::string_view_literals;

/// A line made of random pieces of entry lines: colour switches, names and blanks, points,
/// status words, dates, tabs, so that it holds one name, several or none.
std::string randomEntryLine(std::mt19937& random) {
    constexpr std::string_view pieces[] = {
        "AB.TXT"sv,
        "AB      .TXT"sv,
        "X"sv,
        "FILE0001.ZIP"sv,
        "A|0512345  "sv,
        " "sv,
        "  "sv,
        "      "sv,
        "\t"sv,
        "|05"sv,
        "|050  "sv,
        "|0512  "sv,
        "|0512345  "sv,
        "|05-1  "sv,
        " |05UnValid "sv,
        " |05Resume! "sv,
        "|0601/01/95  "sv,
        "|07text"sv,
        "0"sv,
        "."sv,
    };
    std::string line = random() % 10 == 0 ? "" : "|04";
    for (std::size_t count = random() % 7; count > 0; --count) {
        line += pieces[random() % std::size(pieces)];
    }
    return line;
}

TEST(HoldsFirstName, AgreesWithTheFirstOfTheNamesThatAnEntryLineHolds) {
    std::mt19937 random(20250103u);
    for (int round = 0; round < 20000; ++round) {
        const std::string line = randomEntryLine(random);
        const EntryLineNames names(line);
        // Every name the line holds, every piece of its first characters, and a few others.
        std::vector<std::string> tried = {"AB.TXT", "X", "", "FILE0001.ZIP", "AB      .TXT"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            tried.emplace_back(names[i]);
        }
        for (std::size_t length = 0; length <= longestEntryName + 1; ++length) {
            tried.push_back(line.substr(std::min(line.size(), colorSwitchLength), length));
        }
        for (const std::string& name : tried) {
            SCOPED_TRACE(testing::PrintToString(line) + " and " + testing::PrintToString(name));
            EXPECT_EQ(holdsFirstName(line, name), names.size() != 0 && names[0] == name);
        }
    }
}

/// Every entry that next gives, read to the end.
template <typename Entries> std::vector<ReadEntry> allEntries(Entries& entries) {
    std::vector<ReadEntry> read;
    ReadEntry entry;
    while (entries.next(entry)) {
        read.push_back(entry);
    }
    return read;
}

void expectSameEntries(const std::vector<ReadEntry>& read, const std::vector<ReadEntry>& expected) {
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].line, expected[i].line);
        EXPECT_EQ(read[i].start, expected[i].start);
        EXPECT_EQ(read[i].end, expected[i].end);
        EXPECT_EQ(read[i].asStored, expected[i].asStored);
    }
}

TEST(ListingEntries, GivesTheEntriesOfTheListingWithoutItsEndOfTextBytes) {
    // A scan of the listing as it lies, or line by line: the entries are those that EntryReader
    // reads from the listing with its 0x1A bytes dropped, at the same places.
    std::mt19937 random(20250104u);
    const std::string_view lines[] = {
        "|04FILE0001.ZIP     |0512  |0601/01/95  |07File"sv,
        "                               |07more text of the file, some of it long"sv,
        "|04AB.TXT |05UnValid |0601/01/95  |07Short"sv,
        "a line of another kind | with a bar"sv,
        ""sv,
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t count = random() % 40;
        for (std::size_t i = 0; i < count; ++i) {
            text += lines[random() % std::size(lines)];
            const std::size_t end = random() % 100;
            // Mostly CR LF; now and then another end, a 0x1A, or none at the very end.
            if (end < 2) {
                text += "\n";
            } else if (end < 4) {
                text += "\r";
            } else if (end < 5) {
                text += "\x1A\r\n";
            } else if (end < 6) {
                text += "\r\n\x1A";
            } else if (!(i + 1 == count && end < 12)) {
                text += "\r\n";
            }
        }
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " " << testing::PrintToString(text));
        std::string storage;
        const std::string_view withoutEndOfText = listingWithoutEndOfText(text, storage);
        // From a line start in front of which no 0x1A lies: the start or behind the first line.
        std::vector<std::size_t> starts = {0};
        const std::size_t firstEnd = text.find_first_of("\r\n\x1A"sv);
        if (firstEnd != std::string::npos && text[firstEnd] == '\r' && firstEnd + 2 < text.size() &&
            text[firstEnd + 1] == '\n' && text[firstEnd + 2] != '\x1A') {
            starts.push_back(firstEnd + 2);
        }
        for (const std::size_t from : starts) {
            SCOPED_TRACE(from);
            EntryReader reference(withoutEndOfText, from);
            const std::vector<ReadEntry> expected = allEntries(reference);
            ListingEntries scanned(text, from, ListingEntries::Reading::Scanned);
            expectSameEntries(allEntries(scanned), expected);
            EXPECT_EQ(scanned.text().substr(0, expected.empty() ? 0 : expected.back().end),
                      withoutEndOfText.substr(0, expected.empty() ? 0 : expected.back().end));
            ListingEntries lineByLine(withoutEndOfText, from, ListingEntries::Reading::LineByLine);
            expectSameEntries(allEntries(lineByLine), expected);
        }
    }
}

} // namespace
} // namespace vexlin
