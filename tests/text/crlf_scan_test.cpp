#include "text/crlf_scan.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

using namespace std::string_view_literals;

/// The scan worked out line by line from its rules: lines begin behind each LF; from the line at
/// from on, every line must end with CR LF and hold no 0x1A, up to the next line that begins
/// with lead or the end of the text.
CrLfScan byLines(std::string_view text, std::size_t from, char lead) {
    std::size_t line = from;
    while (line < text.size()) {
        if (line != from && text[line] == lead) {
            return CrLfScan{line, true};
        }
        const std::size_t end = text.find_first_of("\r\n\x1A"sv, line);
        if (end == std::string_view::npos || text[end] != '\r' || end + 1 == text.size() ||
            text[end + 1] != '\n') {
            return CrLfScan{text.size(), false};
        }
        line = end + 2;
    }
    return CrLfScan{text.size(), true};
}

void expectScan(std::string_view text, std::size_t from, CrLfScan expected) {
    // A copy in memory of its exact size, so that a read past the text's end is caught.
    const std::vector<char> exact(text.begin(), text.end());
    const CrLfScan scan = scanCrLfLines(std::string_view(exact.data(), exact.size()), from, '|');
    EXPECT_EQ(scan.crLfOnly, expected.crLfOnly);
    if (expected.crLfOnly) {
        EXPECT_EQ(scan.next, expected.next);
    }
}

TEST(CrLfScan, FindsTheNextLineThatBeginsWithTheLeadWhileEveryLineEndsWithCrLf) {
    struct Case {
        std::string_view text;
        std::size_t from;
        CrLfScan expected;
    };
    const Case cases[] = {
        {"|a\r\n|b\r\n"sv, 0, {4, true}},
        {"|a\r\n  more\r\n|b\r\n"sv, 0, {12, true}},
        {"|a\r\n  more\r\n|b\r\n"sv, 4, {12, true}},
        // A lead inside a line begins nothing; nor does one behind a CR alone.
        {"|a | b\r\n|c\r\n"sv, 0, {8, true}},
        // No such line behind: the end of the text, when the last line has its CR LF.
        {"|a\r\n  more\r\n"sv, 0, {12, true}},
        {"|a\r\n  more"sv, 0, {0, false}},
        {"|a\r"sv, 0, {0, false}},
        {"|a\r\n"sv, 0, {4, true}},
        // An LF alone, a CR alone, an LF then a CR, a 0x1A: another line end or the end of text.
        {"|a\n|b\r\n"sv, 0, {0, false}},
        {"|a\r|b\r\n"sv, 0, {0, false}},
        {"|a\r\n\n\r|b\r\n"sv, 0, {0, false}},
        {"|a\r\r\n|b\r\n"sv, 0, {0, false}},
        {"|a\x1A\r\n|b\r\n"sv, 0, {0, false}},
        {"|a\r\n\x1A|b\r\n"sv, 0, {0, false}},
        {"\n|a\r\n"sv, 0, {0, false}},
        // What lies behind the line found is not looked at.
        {"|a\r\n|b\n\x1A"sv, 0, {4, true}},
        {"|a\r\n|\r"sv, 0, {4, true}},
        // Nothing from the end on.
        {"|a\r\n"sv, 4, {4, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " from " +
                     std::to_string(c.from));
        expectScan(c.text, c.from, c.expected);
    }
}

TEST(CrLfScan, LinesAndBreaksAtEveryOffsetAroundTheBlocksItTests) {
    // The bytes are tested in blocks: a line found, or a line end that breaks the rules, at
    // each offset of the first few blocks.
    for (std::size_t at = 3; at < 200; ++at) {
        SCOPED_TRACE(at);
        const std::string first = "|" + std::string(at - 3, 'a') + "\r\n";
        const std::string found = first + "|b\r\n";
        expectScan(found, 0, {at, true});
        expectScan(found, 0, byLines(found, 0, '|'));
        // The same first line with each kind of break at its end, then the next line.
        for (const std::string_view end : {"\n"sv, "\r"sv, "\x1A\r\n"sv, "\r\x1A\n"sv}) {
            const std::string broken = "|" + std::string(at - 3, 'a') + std::string(end) + "|b\r\n";
            expectScan(broken, 0, {0, false});
        }
        // A break behind the line found does not count; one in front of it does.
        expectScan(found + "x\ny", 0, {at, true});
        const std::string early = "|a\nb" + std::string(at, 'c') + "\r\n|d\r\n";
        expectScan(early, 0, {0, false});
        // A text that ends at each offset, with and without its last CR LF.
        expectScan(first, 0, {at, true});
        expectScan(std::string_view(first).substr(0, at - 1), 0, {0, false});
    }
}

TEST(CrLfScan, AgreesWithTheLinesOfRandomTexts) {
    std::mt19937 random(20250101u);
    const auto randomText = [&](std::size_t most) {
        std::string text;
        const std::size_t pieces = random() % most;
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::size_t pick = random() % 100;
            if (pick < 60) {
                text += std::string(random() % 40, 'x');
            } else if (pick < 80) {
                text += "\r\n";
            } else if (pick < 92) {
                text += '|';
            } else if (pick < 95) {
                text += '\r';
            } else if (pick < 98) {
                text += '\n';
            } else {
                text += '\x1A';
            }
        }
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = randomText(round % 2 == 0 ? 12 : 60);
        // Every line start by the text-line rules: the start and behind each line end.
        std::vector<std::size_t> lineStarts = {0};
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' ||
                (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
                lineStarts.push_back(i + 1);
            }
        }
        for (const std::size_t from : lineStarts) {
            SCOPED_TRACE(testing::Message() << "round " << round << " from " << from);
            expectScan(text, from, byLines(text, from, '|'));
        }
    }
}

} // namespace
} // namespace vexlin
