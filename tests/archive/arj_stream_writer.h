#ifndef VEXLIN_TESTS_LISTING_ARJ_STREAM_WRITER_H
#define VEXLIN_TESTS_LISTING_ARJ_STREAM_WRITER_H

// The bit stream of ARJ methods 1 to 3 written from the format's rules, code by code, together
// with the text that the codes stand for.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/arj_builders.h"

namespace vexlin::test_arj {

/// What the LZ77 codes of a stream stand for, applied by the rule: a literal adds its byte, a
/// match repeats length bytes from distance bytes back.
class ExpectedText {
public:
    void literal(char c) { text += c; }
    void match(std::size_t length, std::size_t distance) {
        for (std::size_t i = 0; i < length; ++i) {
            text += text[text.size() - distance];
        }
    }
    std::string text;
};

/// Canonical Huffman codes from code lengths (0: unused): shorter codes first, and codes of one
/// length in symbol order, as the format hands them out.
inline std::vector<std::pair<std::uint32_t, unsigned>>
canonicalCodes(const std::vector<int>& lengths) {
    std::vector<int> count(18, 0);
    for (const int length : lengths) {
        ++count[static_cast<std::size_t>(length)];
    }
    count[0] = 0;
    std::vector<std::uint32_t> next(18, 0);
    std::uint32_t code = 0;
    for (std::size_t length = 1; length <= 16; ++length) {
        code = (code + static_cast<std::uint32_t>(count[length - 1])) << 1;
        next[length] = code;
    }
    std::vector<std::pair<std::uint32_t, unsigned>> codes(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const auto length = static_cast<std::size_t>(lengths[symbol]);
        if (length != 0) {
            codes[symbol] = {next[length]++, static_cast<unsigned>(length)};
        }
    }
    return codes;
}

/// One of the three codes of a block: either code lengths or a single symbol.
struct BlockCode {
    std::vector<int> lengths;
    int single = -1;
};

inline BlockCode lengthsOf(std::vector<int> lengths) {
    return BlockCode{std::move(lengths), -1};
}
inline BlockCode singleOf(int symbol) {
    return BlockCode{{}, symbol};
}

/// Writes the bit stream of methods 1 to 3 from the format's rules, with the text it stands
/// for.
class HuffmanStreamWriter {
public:
    /// Starts a block of codeCount codes with its code-length code, literal code and position
    /// code.
    void block(std::uint32_t codeCount, const BlockCode& codeLengthCode,
               const BlockCode& literalCode, const BlockCode& positionCode) {
        bits.put(codeCount, 16);
        writeSmallCode(codeLengthCode, 3);
        codeLengthCodes = canonicalCodes(codeLengthCode.lengths);
        codeLengthSingle = codeLengthCode.single >= 0;
        writeLiteralCode(literalCode);
        writeSmallCode(positionCode, 0);
        literalCodes = canonicalCodes(literalCode.lengths);
        literalSingle = literalCode.single >= 0;
        positionCodes = canonicalCodes(positionCode.lengths);
        positionSingle = positionCode.single >= 0;
    }
    void literal(char c) {
        symbol(literalCodes, literalSingle, static_cast<std::uint8_t>(c));
        expected.literal(c);
    }
    void match(std::size_t length, std::size_t distance) {
        symbol(literalCodes, literalSingle, length + 253);
        const std::size_t position = distance - 1;
        std::size_t positionSymbol = 0;
        while ((position >> positionSymbol) != 0) {
            ++positionSymbol;
        }
        symbol(positionCodes, positionSingle, positionSymbol);
        if (positionSymbol > 1) {
            bits.put(static_cast<std::uint32_t>(position),
                     static_cast<unsigned>(positionSymbol - 1));
        }
        expected.match(length, distance);
    }

    BitWriter bits;
    ExpectedText expected;

private:
    /// The code-length or position code, as many lengths as given: a 5-bit count and 3-bit
    /// lengths, 7 and up as 7 and one
    /// 1 bit for each more, then a 0; after runAfter lengths a 2-bit run of unused symbols.
    void writeSmallCode(const BlockCode& code, std::size_t runAfter) {
        if (code.single >= 0) {
            bits.put(0, 5).put(static_cast<std::uint32_t>(code.single), 5);
            return;
        }
        const std::size_t count = code.lengths.size();
        bits.put(static_cast<std::uint32_t>(count), 5);
        for (std::size_t i = 0; i < count; ++i) {
            const int length = code.lengths[i];
            if (length < 7) {
                bits.put(static_cast<std::uint32_t>(length), 3);
            } else {
                bits.put(7, 3).ones(static_cast<unsigned>(length - 7)).put(0, 1);
            }
            if (i + 1 == runAfter) {
                std::uint32_t run = 0;
                while (run < 3 && i + 1 + run < count && code.lengths[i + 1 + run] == 0) {
                    ++run;
                }
                bits.put(run, 2);
                i += run;
            }
        }
    }
    /// The literal code, up to its last used symbol: a 9-bit count and the lengths in the
    /// code-length code, with runs of unused symbols as 0 (one), 1 and 4 bits (3 to 18) or 2 and 9
    /// bits (20 to 531).
    void writeLiteralCode(const BlockCode& code) {
        if (code.single >= 0) {
            bits.put(0, 9).put(static_cast<std::uint32_t>(code.single), 9);
            return;
        }
        const std::size_t count = sentCount(code.lengths);
        bits.put(static_cast<std::uint32_t>(count), 9);
        std::size_t i = 0;
        while (i < count) {
            if (code.lengths[i] != 0) {
                symbol(codeLengthCodes, codeLengthSingle,
                       static_cast<std::size_t>(code.lengths[i] + 2));
                ++i;
                continue;
            }
            std::size_t run = 0;
            while (i + run < count && code.lengths[i + run] == 0) {
                ++run;
            }
            if (run >= 20) {
                symbol(codeLengthCodes, codeLengthSingle, 2);
                bits.put(static_cast<std::uint32_t>(run - 20), 9);
            } else if (run >= 3) {
                run = std::min<std::size_t>(run, 18);
                symbol(codeLengthCodes, codeLengthSingle, 1);
                bits.put(static_cast<std::uint32_t>(run - 3), 4);
            } else {
                run = 1;
                symbol(codeLengthCodes, codeLengthSingle, 0);
            }
            i += run;
        }
    }
    static std::size_t sentCount(const std::vector<int>& lengths) {
        std::size_t count = lengths.size();
        while (count > 0 && lengths[count - 1] == 0) {
            --count;
        }
        return count;
    }
    void symbol(const std::vector<std::pair<std::uint32_t, unsigned>>& codes, bool single,
                std::size_t value) {
        if (single) {
            return;
        }
        ASSERT_LT(value, codes.size());
        ASSERT_NE(codes[value].second, 0u) << "symbol " << value << " has no code";
        bits.put(codes[value].first, codes[value].second);
    }

    std::vector<std::pair<std::uint32_t, unsigned>> codeLengthCodes;
    std::vector<std::pair<std::uint32_t, unsigned>> literalCodes;
    std::vector<std::pair<std::uint32_t, unsigned>> positionCodes;
    bool codeLengthSingle = false;
    bool literalSingle = false;
    bool positionSingle = false;
};

} // namespace vexlin::test_arj

#endif
