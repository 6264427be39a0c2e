#include "archive/arj_decode.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "archive/arj_huffman.h"
#include "archive/arj_lz77.h"

namespace vexlin {

namespace {

// Method 4 sends each code as a unary prefix (up to a limit of 1 bits, ended by a 0 bit below
// the limit) that chooses the width of the number behind it.
/// A length code: prefix n (0 to 7) then n bits; 0 is a literal of 8 bits, n > 0 a match of
/// (value + 2) bytes, where value counts on from 2^n - 1.
constexpr unsigned fastLengthPrefixLimit = 7;
constexpr unsigned literalBits = 8;
constexpr std::size_t fastLengthOffset = 2;
/// A position: prefix n (0 to 4) then 9 + n bits, counting on from 2^(9+n) - 512; the
/// distance is the position plus 1.
constexpr unsigned fastPositionFirstWidth = 9;
constexpr unsigned fastPositionPrefixLimit = 4;

/// Copies the stored bytes; Damaged when they end before outputBytes.
ArjDecodeStatus copyStored(PackedBytes& packed, std::size_t outputBytes, std::string& output) {
    while (output.size() < outputBytes) {
        const std::span<const std::uint8_t> piece = packed.nextPiece();
        if (piece.empty()) {
            return ArjDecodeStatus::Damaged;
        }
        const std::size_t count = std::min(piece.size(), outputBytes - output.size());
        output.append(reinterpret_cast<const char*>(piece.data()), count);
    }
    return ArjDecodeStatus::Decoded;
}

/// Reads a unary prefix of at most limit 1 bits and the number of (firstWidth + prefix) bits
/// behind it; the numbers of each longer prefix follow on from those of the shorter ones.
std::uint32_t takePrefixed(ArjBitReader& bits, unsigned firstWidth, unsigned limit) {
    unsigned width = firstWidth;
    std::uint32_t base = 0;
    while (width < firstWidth + limit && bits.take(1) == 1) {
        base += std::uint32_t{1} << width;
        ++width;
    }
    return base + bits.take(width);
}

ArjDecodeStatus decodeFast(PackedBytes& packed, std::size_t outputBytes, std::string& output) {
    ArjBitReader bits(packed);
    while (output.size() < outputBytes) {
        const std::uint32_t length = takePrefixed(bits, 0, fastLengthPrefixLimit);
        if (length == 0) {
            output += static_cast<char>(bits.take(literalBits));
            continue;
        }
        const std::uint32_t position =
            takePrefixed(bits, fastPositionFirstWidth, fastPositionPrefixLimit);
        if (!appendArjMatch(output, std::size_t{position} + 1, length + fastLengthOffset,
                            outputBytes)) {
            return ArjDecodeStatus::Damaged;
        }
    }
    return bits.consumedPastTheEnd() ? ArjDecodeStatus::DecodedPastThePackedBytes
                                     : ArjDecodeStatus::Decoded;
}

} // namespace

ArjDecodeStatus decodeArjData(std::uint8_t method, PackedBytes& packed, std::size_t outputBytes,
                              std::string& output) {
    output.clear();
    if (method > arjFastestMethod) {
        return ArjDecodeStatus::UnknownMethod;
    }
    output.reserve(outputBytes);
    if (method == arjStoredMethod) {
        return copyStored(packed, outputBytes, output);
    }
    if (method == arjFastestMethod) {
        return decodeFast(packed, outputBytes, output);
    }
    return decodeArjHuffmanData(packed, outputBytes, output);
}

} // namespace vexlin
