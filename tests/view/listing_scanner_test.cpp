#include "view/listing_scanner.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "view/html_renderer.h"
#include "view/terminal_renderer.h"
#include "view/text_renderer.h"
#include "view/view_fixture.h"

namespace vexlin {
namespace {

/// What the terminal renderer writes for listing, read in blocks of blockSize bytes.
std::string shownInBlocks(std::string_view listing, std::size_t blockSize) {
    return renderedInBlocks<TerminalRenderer>(listing, blockSize);
}

const std::string grey = "\x1b[37m";
const std::string reset = "\x1b[0m";

struct Case {
    std::string_view listing;
    std::string shown; // between the light grey at the start and the reset at the end
};

// Each case is cut at every place by every block size, so the bytes that begin a colour switch
// or a CR LF are carried across every boundary.
const Case cases[] = {
    {"", ""},
    {"|01|09|10|15", "\x1b[34m\x1b[94m\x1b[92m\x1b[97m"},
    {"a|12b", "a\x1b[91mb"},
    // No colour switch: the "|" and what follows are text, read afresh behind the "|".
    {"|00|16|19|2x|1", "|00|16|19|2x|1"},
    {"||01", "|\x1b[34m"},
    {"|0|01", "|0\x1b[34m"},
    {"|1|15", "|1\x1b[97m"},
    {"|", "|"},
    {"|0", "|0"},
    {"x|1", "x|1"},
    // Line ends: CR LF and a lone LF end a line, a lone CR is a glyph.
    {"a\r\nb\nc", "a\nb\nc"},
    {"\r", "\u266a"},
    {"\r\r\n", "\u266a\n"},
    {"\r|01\r", "\u266a\x1b[34m\u266a"},
    {"|1\r\n", "|1\n"},
    {"|0\r", "|0\u266a"},
    // Code page 437 and control bytes become glyphs.
    {"\xC4\xC9\x1b[2J\x07", "\u2500\u2554\u2190[2J\u2022"},
    {std::string_view("\x00|07", 4), " \x1b[37m"},
};

TEST(ListingView, EveryBlockSizeShowsTheSameBytes) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.listing)));
        const std::string expected = grey + c.shown + reset;
        for (std::size_t blockSize = 1; blockSize <= c.listing.size() + 1; ++blockSize) {
            SCOPED_TRACE(testing::Message() << "block size " << blockSize);
            EXPECT_EQ(shownInBlocks(c.listing, blockSize), expected);
        }
    }
}

TEST(ListingView, AllCasesInOneListingSplitAnywhere) {
    std::string listing;
    std::string expected = grey;
    for (const Case& c : cases) {
        // A blank between the cases keeps each one's bytes from joining the next one's.
        listing += std::string(c.listing) + " ";
        expected += c.shown + " ";
    }
    expected += reset;
    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                        std::size_t{5}, std::size_t{7}, std::size_t{64 * 1024}}) {
        SCOPED_TRACE(testing::Message() << "block size " << blockSize);
        EXPECT_EQ(shownInBlocks(listing, blockSize), expected);
    }
}

TEST(ListingView, WhatIsNoColourSwitchIsTheSameTextInEveryRenderer) {
    // As a BBS shows it: a "|" that begins no colour switch, and the bytes behind it, are text.
    for (const std::string_view listing :
         {"|9", "|ZZ", "|", "a|", "|9x", "|0", "|1", "|00", "|16", "|20", "|1Z", "||"}) {
        SCOPED_TRACE(std::string(listing));
        for (std::size_t blockSize = 1; blockSize <= listing.size(); ++blockSize) {
            SCOPED_TRACE(testing::Message() << "block size " << blockSize);
            EXPECT_EQ(renderedInBlocks<TerminalRenderer>(listing, blockSize),
                      grey + std::string(listing) + reset);
            EXPECT_EQ(renderedInBlocks<TextRenderer>(listing, blockSize), listing);
            const std::string page =
                renderedInBlocks<HtmlRenderer>(listing, blockSize, std::string_view("LIST.1"));
            EXPECT_NE(
                page.find("<pre>\n<span class=\"c07\">" + std::string(listing) + "</span></pre>\n"),
                std::string::npos)
                << page;
        }
    }
}

TEST(ListingView, AFailedReadStillResetsTheColours) {
    // The read fails after "ab|0": the "|0" waiting for its next byte is shown as text.
    TextSource source("ab|01cd", 4);
    TextSink sink;
    TerminalRenderer renderer(sink);
    EXPECT_FALSE(renderListing(source, renderer, 2));
    EXPECT_EQ(sink.written, grey + "ab|0" + reset);
}

} // namespace
} // namespace vexlin
