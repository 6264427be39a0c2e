#include "archive/arj_decode.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive/arj_stream_writer.h"
#include "support/arj_builders.h"

namespace vexlin {
namespace {

using namespace test_arj;
using test_archives::installed;

/// Packed bytes handed out in pieces of a fixed size, counting what was taken.
class PiecedBytes final : public PackedBytes {
public:
    PiecedBytes(std::string bytes, std::size_t pieceBytes)
        : data(std::move(bytes)), pieceSize(pieceBytes) {}
    std::span<const std::uint8_t> nextPiece() override {
        const std::size_t count = std::min(pieceSize, data.size() - handedOut);
        const std::span<const std::uint8_t> piece = byteSpan(data).subspan(handedOut, count);
        handedOut += count;
        return piece;
    }
    std::size_t handedOut = 0;

private:
    std::string data;
    std::size_t pieceSize = 0;
};

struct Decoded {
    ArjDecodeStatus status = ArjDecodeStatus::Damaged;
    std::string output;
};

Decoded decode(std::uint8_t method, const std::string& packed, std::size_t outputBytes,
               std::size_t pieceBytes = 4096) {
    PiecedBytes bytes(packed, pieceBytes);
    Decoded decoded;
    decoded.status = decodeArjData(method, bytes, outputBytes, decoded.output);
    return decoded;
}

/// Lengths for symbols: lengths[i] for symbols[i], 0 for every other symbol below size.
std::vector<int> lengthsFor(std::size_t size, const std::vector<std::size_t>& symbols,
                            const std::vector<int>& lengths) {
    std::vector<int> all(size, 0);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        all[symbols[i]] = lengths[i];
    }
    return all;
}

/// A code-length code in which every code length and run has a code, of lengths 1 to 16 (so
/// that the 3-bit lengths need the escape and the lookup needs its second level).
BlockCode everyCodeLength() {
    return lengthsOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 15, 16, 16, 16, 16});
}

/// Checks the stream decodes to expected, in one piece and byte by byte, with the status given,
/// and that `arj` (when installed) extracts expected from it too.
void expectDecodes(std::uint8_t method, const std::string& packed, const std::string& expected,
                   ArjDecodeStatus status = ArjDecodeStatus::Decoded) {
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << pieceBytes);
        const Decoded decoded = decode(method, packed, expected.size(), pieceBytes);
        EXPECT_EQ(decoded.status, status);
        EXPECT_EQ(decoded.output, expected);
    }
    if (const std::optional<std::string> arj = installed("arj")) {
        const std::string archive =
            arjArchiveOf({packedEntry("FILE_ID.DIZ", method, packed, expected)});
        const ArjExtraction extraction = arjExtractsFrom(*arj, archive, "FILE_ID.DIZ");
        EXPECT_EQ(extraction.exitCode, 0) << extraction.output;
        EXPECT_EQ(extraction.file, expected) << "arj disagrees";
    }
}

TEST(ArjHuffmanDecoding, CodesOfEveryLengthDecodeThroughBothLookupLevels) {
    // Literal and length codes of 1 to 16 bits, positions whose short distances have the
    // longest codes: every second-level lookup is used.
    const std::vector<std::size_t> symbols = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',
                                              'J', 'K', 'L', 'M', 'N', 256, 300, 509};
    const std::vector<int> lengths = {16, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    std::vector<int> positionLengths;
    for (int symbol = 0; symbol < 16; ++symbol) {
        positionLengths.push_back(16 - symbol);
    }
    positionLengths.push_back(16);
    HuffmanStreamWriter writer;
    writer.block(30, everyCodeLength(), lengthsOf(lengthsFor(510, symbols, lengths)),
                 lengthsOf(positionLengths));
    for (const char c : std::string("ABCDEFGHIJKLMN")) {
        writer.literal(c);
    }
    writer.match(3, 1);
    writer.match(47, 2);
    writer.match(256, 3);
    writer.match(3, 8);
    writer.match(47, 9);
    writer.match(256, 200);
    writer.match(3, 40);
    writer.literal('A');
    writer.match(3, 366);
    writer.match(256, 600);
    expectDecodes(1, writer.bits.bytes(), writer.expected.text);
}

TEST(ArjHuffmanDecoding, SingleSymbolCodesTakeNoBitsAndRunsFillTheLengths) {
    HuffmanStreamWriter writer;
    // A literal code of one symbol: every code of the block is that byte, sent in no bits.
    writer.block(20, singleOf(3), singleOf('Q'), singleOf(0));
    for (int i = 0; i < 20; ++i) {
        writer.literal('Q');
    }
    // Literal code lengths with a run of each kind between them (97 and 196 unused symbols,
    // one, three), and a code-length code with a run of one after its third length.
    writer.block(4, lengthsOf({2, 2, 2, 0, 2}),
                 lengthsOf(lengthsFor(510, {'a', 'c', 'g', 300}, {2, 2, 2, 2})), singleOf(5));
    writer.literal('a');
    writer.literal('c');
    writer.literal('g');
    writer.match(47, 17); // position symbol 5: distances 17 to 32, 4 more bits
    expectDecodes(1, writer.bits.bytes(), writer.expected.text);
}

/// The code-length code of two symbols, for runs of 20 and more and for code length 1.
BlockCode longRunsAndLengthOne() {
    return lengthsOf({0, 0, 1, 1});
}

TEST(ArjHuffmanDecoding, MatchesReachBackAcrossBlocksAndABlockCountOfZeroIs65536) {
    HuffmanStreamWriter writer;
    writer.block(0, singleOf(0), singleOf('z'), singleOf(0));
    for (int i = 0; i < 65536; ++i) {
        writer.literal('z');
    }
    std::vector<int> positionLengths(17, 0);
    positionLengths[15] = 1;
    positionLengths[16] = 1;
    writer.block(3, longRunsAndLengthOne(), lengthsOf(lengthsFor(510, {'y', 509}, {1, 1})),
                 lengthsOf(positionLengths));
    writer.literal('y');
    writer.match(256, 26624); // the whole window back, into the first block
    writer.literal('y');
    expectDecodes(2, writer.bits.bytes(), writer.expected.text);
}

TEST(ArjHuffmanDecoding, AnUnusedCodeMayBeEmptyButNotIncomplete) {
    // A position code whose lengths are all 0 is no fault in a block without matches.
    HuffmanStreamWriter unused;
    unused.block(2, longRunsAndLengthOne(), lengthsOf(lengthsFor(510, {'a', 256}, {1, 1})),
                 lengthsOf({0, 0, 0, 0}));
    unused.literal('a');
    unused.literal('a');
    expectDecodes(3, unused.bits.bytes(), unused.expected.text);

    struct Case {
        std::string label;
        std::string packed;
    };
    std::vector<Case> cases;
    {
        HuffmanStreamWriter used;
        used.block(2, longRunsAndLengthOne(), lengthsOf(lengthsFor(510, {'a', 256}, {1, 1})),
                   lengthsOf({0, 0, 0, 0}));
        used.literal('a');
        used.bits.put(1, 1); // the code of symbol 256, a match
        cases.push_back({"empty position code used", used.bits.bytes()});
    }
    {
        // With the code-length code of the one symbol 3, the lengths sent are all 1.
        HuffmanStreamWriter incomplete;
        incomplete.block(1, singleOf(3), lengthsOf({1}), singleOf(0));
        cases.push_back({"incomplete literal code", incomplete.bits.bytes()});
        HuffmanStreamWriter overfull;
        overfull.block(1, singleOf(3), lengthsOf({1, 1, 1}), singleOf(0));
        cases.push_back({"over-full literal code", overfull.bits.bytes()});
        HuffmanStreamWriter outside;
        outside.block(1, singleOf(3), singleOf(510), singleOf(0));
        cases.push_back({"single literal symbol outside the code", outside.bits.bytes()});
    }
    {
        HuffmanStreamWriter far;
        far.block(40000, singleOf(0), singleOf('a'), singleOf(0));
        for (int i = 0; i < 40000; ++i) {
            far.literal('a');
        }
        // Position symbol 16: a distance of 32,769 or more, beyond the window though not before
        // the first byte.
        far.block(1, singleOf(0), singleOf(256), singleOf(16));
        cases.push_back({"match beyond the window", far.bits.bytes()});
    }
    BitWriter tooManyLengths;
    tooManyLengths.put(1, 16).put(20, 5); // 20 code lengths for a code of 19 symbols
    cases.push_back({"code-length count above 19", tooManyLengths.bytes()});
    BitWriter longLength;
    longLength.put(1, 16).put(1, 5).put(7, 3).ones(10).put(0, 1); // a code length of 17
    cases.push_back({"code length above 16", longLength.bytes()});
    BitWriter before;
    before.put(1, 16).put(0, 5).put(0, 5).put(0, 9).put(256, 9).put(0, 5).put(0, 5);
    cases.push_back({"match before the first byte", before.bytes()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decode(1, c.packed, 50000).status, ArjDecodeStatus::Damaged);
    }
}

TEST(ArjFastDecoding, PrefixWidthsOfLengthsAndPositionsFollowOn) {
    BitWriter bits;
    ExpectedText expected;
    const auto literal = [&](char c) {
        bits.put(0, 1).put(static_cast<std::uint8_t>(c), 8);
        expected.literal(c);
    };
    // A length's prefix of n 1 bits (a 0 bit ends it below 7) counts on from 2^n - 1, a
    // position's from 2^(9+n) - 512 with 9 + n bits (a 0 bit ends it below 4).
    const auto match = [&](std::size_t length, std::size_t distance) {
        const std::size_t value = length - 2;
        unsigned width = 0;
        while (width < 7 && value >= (std::size_t{2} << width) - 1) {
            ++width;
        }
        bits.ones(width);
        if (width < 7) {
            bits.put(0, 1);
        }
        bits.put(static_cast<std::uint32_t>(value - ((std::size_t{1} << width) - 1)), width);
        const std::size_t position = distance - 1;
        unsigned extra = 0;
        while (extra < 4 && position >= (std::size_t{1024} << extra) - 512) {
            ++extra;
        }
        bits.ones(extra);
        if (extra < 4) {
            bits.put(0, 1);
        }
        bits.put(static_cast<std::uint32_t>(position - ((std::size_t{512} << extra) - 512)),
                 9 + extra);
        expected.match(length, distance);
    };
    for (const char c : std::string("The fast method, with its own prefixes. ")) {
        literal(c);
    }
    match(3, 1);
    match(4, 2);
    match(5, 40);
    match(8, 10);
    match(9, 3);
    match(129, 7);
    match(130, 8);
    match(256, 41);
    for (std::size_t i = 0; expected.text.size() < 16000; ++i) {
        literal(static_cast<char>('a' + i % 26));
    }
    match(20, 512);
    match(21, 513);
    match(22, 1536);
    match(23, 1537);
    match(24, 3584);
    match(25, 3585);
    match(26, 7680);
    match(27, 7681);
    match(28, 15872);
    expectDecodes(4, bits.bytes(), expected.text);
}

TEST(ArjDecoding, BitsPastThePackedBytesReadAsZeros) {
    // Zero bits are literal 0 bytes in method 4.
    const ArjDecodeStatus past = ArjDecodeStatus::DecodedPastThePackedBytes;
    expectDecodes(4, "", std::string(3, '\0'), past);
    // In a block whose code 0 is 'x', the codes past the end are all 'x'.
    HuffmanStreamWriter writer;
    writer.block(40, longRunsAndLengthOne(), lengthsOf(lengthsFor(510, {'x', 'y'}, {1, 1})),
                 singleOf(0));
    expectDecodes(1, writer.bits.bytes(), std::string(40, 'x'), past);
}

TEST(ArjDecoding, OnlyBitsConsumedPastThePackedBytesCount) {
    // Eight literals of 9 bits fill 9 bytes exactly; the reader looks ahead past them all the
    // same.
    BitWriter eight;
    for (const char c : std::string("abcdefgh")) {
        eight.put(0, 1).put(static_cast<std::uint8_t>(c), 8);
    }
    ASSERT_EQ(eight.bytes().size(), 9u);
    expectDecodes(4, eight.bytes(), "abcdefgh");
    expectDecodes(4, eight.bytes(), std::string("abcdefgh") + '\0',
                  ArjDecodeStatus::DecodedPastThePackedBytes);
    EXPECT_EQ(decode(4, eight.bytes(), 3).status, ArjDecodeStatus::Decoded);
    // A last literal whose lowest bit lies past the end.
    const std::string short8 = eight.bytes().substr(0, 8);
    EXPECT_EQ(decode(4, short8, 7).status, ArjDecodeStatus::Decoded);
    EXPECT_EQ(decode(4, short8, 8).status, ArjDecodeStatus::DecodedPastThePackedBytes);
    // Codes of no bits never run past the end: 65,536 of them in a block header of 7 bytes.
    HuffmanStreamWriter none;
    none.block(0, singleOf(0), singleOf('z'), singleOf(0));
    ASSERT_EQ(none.bits.bytes().size(), 7u);
    EXPECT_EQ(decode(1, none.bits.bytes(), 65536).status, ArjDecodeStatus::Decoded);
    // The next block's header does.
    EXPECT_EQ(decode(1, none.bits.bytes(), 65537).status,
              ArjDecodeStatus::DecodedPastThePackedBytes);
    // Stored bytes that end too soon are no stream at all.
    EXPECT_EQ(decode(0, "abc", 4).status, ArjDecodeStatus::Damaged);
}

TEST(ArjDecoding, OutputStopsAtTheSizeAskedForAndStoredBytesMustLast) {
    BitWriter bits;
    bits.put(0, 1).put('a', 8).ones(7).put(127, 7).put(0, 1).put(0, 9); // 'a', then 256 of them
    const Decoded cut = decode(4, bits.bytes(), 100);
    EXPECT_EQ(cut.status, ArjDecodeStatus::Decoded);
    EXPECT_EQ(cut.output, std::string(100, 'a'));

    PiecedBytes stored("stored bytes", 5);
    std::string output = "left over";
    EXPECT_EQ(decodeArjData(0, stored, 6, output), ArjDecodeStatus::Decoded);
    EXPECT_EQ(output, "stored");
    EXPECT_EQ(stored.handedOut, 10u) << "no piece is taken once the output is full";
    EXPECT_EQ(decode(0, "short", 6).status, ArjDecodeStatus::Damaged);
    for (const std::uint8_t method : {std::uint8_t{5}, std::uint8_t{7}, std::uint8_t{255}}) {
        EXPECT_EQ(decode(method, "xyz", 3).status, ArjDecodeStatus::UnknownMethod);
    }
}

TEST(ArjDecoding, MatchesBeforeTheFirstByteAreDamage) {
    BitWriter bits;
    // 'a', then 3 bytes from 2 back: a length prefix of one 1 bit, a position without one.
    bits.put(0, 1).put('a', 8).ones(1).put(0, 1).put(0, 1).put(0, 1).put(1, 9);
    EXPECT_EQ(decode(4, bits.bytes(), 4).status, ArjDecodeStatus::Damaged);
}

} // namespace
} // namespace vexlin
