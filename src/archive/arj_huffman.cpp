#include "archive/arj_huffman.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/arj_lz77.h"

namespace vexlin {

namespace {

// The symbols of the three codes. Literals and match lengths share one code: 0-255 are
// literal bytes, 256 and up a match of (symbol - 253) bytes, 3 to 256.
constexpr std::size_t literalAndLengthSymbols = 510;
constexpr std::uint32_t firstLengthSymbol = 256;
constexpr std::size_t lengthSymbolOffset = 253;
/// Position symbol n > 0 stands for n - 1 more bits; the distance is the position plus 1.
constexpr std::size_t positionSymbols = 17;
/// The code in which the code lengths of the literals and lengths are themselves sent: 0 to 2
/// are runs of unused symbols, 3 and up a length of (symbol - 2).
constexpr std::size_t codeLengthSymbols = 19;

// Widths of the counts and symbols in the block header.
constexpr unsigned blockSizeBits = 16;
constexpr unsigned codeLengthCountBits = 5;
constexpr unsigned positionCountBits = 5;
constexpr unsigned literalCountBits = 9;
/// After this many code lengths of the code-length code, 2 bits give a run of unused ones.
constexpr std::size_t codeLengthRunAfter = 3;
/// A code length of 7 or more is sent as 7 and then one 1 bit for each length above it.
constexpr std::uint8_t escapedLength = 7;
constexpr std::uint8_t longestCode = 16;

/// The bits that the first table lookup takes; longer codes take a second one.
constexpr unsigned literalLookupBits = 12;
constexpr unsigned smallLookupBits = 8;

/// A table entry: the symbol (or where the second-level table starts) in the upper half, the
/// code's length (or the second-level table's index width) in the low bits.
constexpr std::uint32_t lengthMask = 0x1F;
constexpr std::uint32_t linkFlag = 0x20;
constexpr unsigned symbolShift = 16;

/// A canonical Huffman code over symbols 0 to symbolCount - 1, decoded by table lookup: codes
/// of up to lookupBits bits in one step, longer ones through a second-level table.
class HuffmanTable {
public:
    HuffmanTable(std::size_t symbolCount, unsigned lookupBits)
        : symbols(symbolCount), primaryBits(lookupBits),
          entries(std::make_unique_for_overwrite<std::uint32_t[]>(
              (std::size_t{1} << lookupBits) + (symbolCount << (longestCode - lookupBits)))) {}

    /// Sets the code from each symbol's code length (0: unused). Codes are handed out shortest
    /// first and, within a length, in symbol order. False when the lengths do not make a
    /// complete code; lengths that are all 0 give a table that decodes nothing, which is no
    /// fault until something is decoded with it.
    bool setLengths(std::span<const std::uint8_t> lengths) {
        kind = Kind::Empty;
        std::array<std::uint32_t, longestCode + 1> counts{};
        for (const std::uint8_t length : lengths) {
            if (length > longestCode) {
                return false;
            }
            ++counts[length];
        }
        // The share of all codes that each length covers, in units of the longest code.
        std::uint32_t covered = 0;
        for (unsigned length = 1; length <= longestCode; ++length) {
            covered += counts[length] << (longestCode - length);
        }
        if (covered == 0) {
            return true;
        }
        if (covered != std::uint32_t{1} << longestCode) {
            return false;
        }
        // The first code of each length, its bits aligned to the top of a 16-bit number.
        std::array<std::uint32_t, longestCode + 2> nextCode{};
        unsigned longest = 0;
        for (unsigned length = 1; length <= longestCode; ++length) {
            nextCode[length + 1] = nextCode[length] + (counts[length] << (longestCode - length));
            longest = counts[length] != 0 ? length : longest;
        }
        // Every code longer than the first lookup sorts after the shorter ones, so the lookup
        // entries from the first long code's on each lead to a second-level table, all of one
        // index width.
        const unsigned primaryShift = longestCode - primaryBits;
        const std::uint32_t primarySize = std::uint32_t{1} << primaryBits;
        const std::uint32_t firstLinked =
            longest > primaryBits ? nextCode[primaryBits + 1] >> primaryShift : primarySize;
        const unsigned linkBits = longest > primaryBits ? longest - primaryBits : 0;
        for (std::uint32_t index = firstLinked; index < primarySize; ++index) {
            const std::uint32_t start = primarySize + ((index - firstLinked) << linkBits);
            entries[index] = (start << symbolShift) | linkFlag | linkBits;
        }
        for (std::uint32_t symbol = 0; symbol < lengths.size(); ++symbol) {
            const unsigned length = lengths[symbol];
            if (length == 0) {
                continue;
            }
            const std::uint32_t code = nextCode[length];
            nextCode[length] += std::uint32_t{1} << (longestCode - length);
            const std::uint32_t entry = (symbol << symbolShift) | length;
            std::uint32_t first = code >> primaryShift;
            std::uint32_t count = std::uint32_t{1} << (primaryBits - std::min(length, primaryBits));
            if (length > primaryBits) {
                const std::uint32_t start = entries[first] >> symbolShift;
                const std::uint32_t rest = code & ((std::uint32_t{1} << primaryShift) - 1);
                first = start + (rest >> (longestCode - longest));
                count = std::uint32_t{1} << (longest - length);
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                entries[first + i] = entry;
            }
        }
        kind = Kind::Code;
        return true;
    }

    /// Sets a code of one symbol, which takes no bits. A symbol outside the code gives a table
    /// that decodes nothing.
    void setSingle(std::uint32_t symbol) {
        kind = symbol < symbols ? Kind::Single : Kind::Empty;
        single = symbol;
    }

    /// The next symbol, or -1 when the table decodes nothing.
    int decode(ArjBitReader& bits) const {
        if (kind == Kind::Code) [[likely]] {
            std::uint32_t entry = entries[bits.peek(primaryBits)];
            if ((entry & linkFlag) != 0) {
                const unsigned linkBits = entry & lengthMask;
                const std::uint32_t index =
                    bits.peek(primaryBits + linkBits) & ((std::uint32_t{1} << linkBits) - 1);
                entry = entries[(entry >> symbolShift) + index];
            }
            bits.skip(entry & lengthMask);
            return static_cast<int>(entry >> symbolShift);
        }
        return kind == Kind::Single ? static_cast<int>(single) : -1;
    }

private:
    enum class Kind { Empty, Single, Code };

    std::size_t symbols = 0;
    unsigned primaryBits = 0;
    Kind kind = Kind::Empty;
    std::uint32_t single = 0;
    std::unique_ptr<std::uint32_t[]> entries;
};

/// Reads the code lengths of the code-length code or of the position code (countBits wide
/// counts, lengths of 3 bits with the escape for 7 and more) and sets table from them. runAfter
/// is the number of lengths after which a 2-bit run of unused symbols follows, 0 for none.
bool readSmallCode(ArjBitReader& bits, std::size_t symbolCount, unsigned countBits,
                   std::size_t runAfter, HuffmanTable& table) {
    const std::uint32_t count = bits.take(countBits);
    if (count == 0) {
        table.setSingle(bits.take(countBits));
        return true;
    }
    if (count > symbolCount) {
        return false;
    }
    std::array<std::uint8_t, codeLengthSymbols> lengths{};
    std::size_t i = 0;
    while (i < count) {
        auto length = static_cast<std::uint8_t>(bits.take(3));
        if (length == escapedLength) {
            while (bits.take(1) == 1) {
                if (++length > longestCode) {
                    return false;
                }
            }
        }
        lengths[i++] = length;
        if (i == runAfter) {
            i += bits.take(2);
            if (i > symbolCount) {
                return false;
            }
        }
    }
    return table.setLengths(std::span(lengths).first(symbolCount));
}

/// Reads the code lengths of the literals and match lengths, sent in the code-length code, and
/// sets table from them.
bool readLiteralCode(ArjBitReader& bits, const HuffmanTable& codeLengths, HuffmanTable& table) {
    const std::uint32_t count = bits.take(literalCountBits);
    if (count == 0) {
        table.setSingle(bits.take(literalCountBits));
        return true;
    }
    if (count > literalAndLengthSymbols) {
        return false;
    }
    std::array<std::uint8_t, literalAndLengthSymbols> lengths{};
    std::size_t i = 0;
    while (i < count) {
        const int symbol = codeLengths.decode(bits);
        if (symbol < 0) {
            return false;
        }
        if (symbol > 2) {
            lengths[i++] = static_cast<std::uint8_t>(symbol - 2);
            continue;
        }
        // Runs of unused symbols: one, 3 to 18, or 20 to 531.
        i += symbol == 0 ? 1 : symbol == 1 ? bits.take(4) + 3 : bits.take(literalCountBits) + 20;
        if (i > literalAndLengthSymbols) {
            return false;
        }
    }
    return table.setLengths(lengths);
}

} // namespace

ArjDecodeStatus decodeArjHuffmanData(PackedBytes& packed, std::size_t outputBytes,
                                     std::string& output) {
    output.clear();
    ArjBitReader bits(packed);
    HuffmanTable codeLengths(codeLengthSymbols, smallLookupBits);
    HuffmanTable literals(literalAndLengthSymbols, literalLookupBits);
    HuffmanTable positions(positionSymbols, smallLookupBits);
    std::uint32_t blockLeft = 0;
    while (output.size() < outputBytes) {
        if (blockLeft == 0) {
            // A count of 0 is ARJ's 16-bit counter running over: 65,536 codes.
            blockLeft = bits.take(blockSizeBits);
            blockLeft = blockLeft == 0 ? std::uint32_t{1} << blockSizeBits : blockLeft;
            if (!readSmallCode(bits, codeLengthSymbols, codeLengthCountBits, codeLengthRunAfter,
                               codeLengths) ||
                !readLiteralCode(bits, codeLengths, literals) ||
                !readSmallCode(bits, positionSymbols, positionCountBits, 0, positions)) {
                return ArjDecodeStatus::Damaged;
            }
        }
        --blockLeft;
        const int symbol = literals.decode(bits);
        if (symbol < 0) {
            return ArjDecodeStatus::Damaged;
        }
        if (static_cast<std::uint32_t>(symbol) < firstLengthSymbol) {
            output += static_cast<char>(symbol);
            continue;
        }
        const int position = positions.decode(bits);
        if (position < 0) {
            return ArjDecodeStatus::Damaged;
        }
        std::size_t distance = 1;
        if (position > 0) {
            const auto extraBits = static_cast<unsigned>(position - 1);
            distance += (std::size_t{1} << extraBits) + bits.take(extraBits);
        }
        const std::size_t length = static_cast<std::size_t>(symbol) - lengthSymbolOffset;
        if (!appendArjMatch(output, distance, length, outputBytes)) {
            return ArjDecodeStatus::Damaged;
        }
    }
    return bits.consumedPastTheEnd() ? ArjDecodeStatus::DecodedPastThePackedBytes
                                     : ArjDecodeStatus::Decoded;
}

} // namespace vexlin
