#include "listing/listing_parts.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

// The internal header as "/A" writes it: its lines that begin with "|" stand in front of the
// entries, like the header file's line that looks like an entry.
const std::string internalHeader = std::string(28, ' ') +
                                   "\r\n|11Area: Utilities #1\r\n\r\n|14  FILENAME     FPs\r\n"
                                   "|09" +
                                   std::string(78, '\xC4') + "\r\n";
const std::string headerFile = "|15FAKE    .ZIP |120  |1001/01/95  |07In the header file\r\n"
                               "   Welcome\r\n";
const std::string alpha = "|15ALPHA   .ZIP |125  |1001/02/95  |07Alpha\r\n" + std::string(31, ' ') +
                          "|07Second line\r\n" + std::string(33, ' ') +
                          "|08U\\L by Ann on 01/02/95\r\n";
const std::string bravo = "|15BRAVO   .TXT  |12UnValid |1002/03/96  |07Bravo\r\n";

TEST(ListingParts, EntriesAreTheLastLinesThatBeginWithAPipeAndWhatFollowsThem) {
    struct Case {
        const char* what;
        std::string listing;
        std::size_t entryCount;
        std::optional<std::vector<std::string>> parts; // the header, then the entries
    };
    const Case cases[] = {
        {"the internal header", internalHeader + alpha + bravo, 2,
         std::vector<std::string>{internalHeader, alpha, bravo}},
        {"a header file with an entry's line", headerFile + alpha + bravo, 2,
         std::vector<std::string>{headerFile, alpha, bravo}},
        {"no entries", internalHeader, 0, std::vector<std::string>{internalHeader}},
        {"an empty header", bravo, 1, std::vector<std::string>{"", bravo}},
        {"fewer entry lines than entries", internalHeader.substr(0, 30) + bravo, 3, std::nullopt},
        {"a last line without its line end", internalHeader + alpha + "|15BRAVO", 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ListingParts> parts = listingParts(c.listing, c.entryCount);
        ASSERT_EQ(parts.has_value(), c.parts.has_value());
        if (!parts) {
            continue;
        }
        std::vector<std::string> found = {std::string(parts->header)};
        for (const std::string_view entry : parts->entries) {
            found.emplace_back(entry);
        }
        EXPECT_EQ(found, *c.parts);
    }
}

} // namespace
} // namespace vexlin
