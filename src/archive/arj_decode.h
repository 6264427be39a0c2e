#ifndef VEXLIN_ARCHIVE_ARJ_DECODE_H
#define VEXLIN_ARCHIVE_ARJ_DECODE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vexlin {

/// The packed bytes of one archive member, handed to a decoder piece by piece.
class PackedBytes {
public:
    virtual ~PackedBytes() = default;
    /// The next piece of the packed bytes; empty once all of them have been handed out.
    virtual std::span<const std::uint8_t> nextPiece() = 0;
};

/// The ARJ packing methods: 0 stored, 1 to 3 LZ77 with Huffman-coded lengths and positions
/// (one bit stream, packed with more or less effort), 4 the fast LZ77 with unary-prefixed
/// lengths and positions.
inline constexpr std::uint8_t arjStoredMethod = 0;
inline constexpr std::uint8_t arjFastestMethod = 4;

/// The sliding window of every ARJ method: no match reaches further back.
inline constexpr std::size_t arjWindowBytes = 26624;

/// How a decoding ended.
enum class ArjDecodeStatus {
    /// output holds the bytes asked for.
    Decoded,
    /// output holds the bytes asked for, but their codes took bits past the last packed byte,
    /// which read as zeros. ARJ reads them so too and lets the CRC decide; data cut short of
    /// its whole size, which the CRC cannot vouch for, is not the member's.
    DecodedPastThePackedBytes,
    /// The bit stream is not one that ARJ writes: a bad code table, a match that reaches before
    /// the first byte or further than the window, or stored bytes that end too soon.
    Damaged,
    /// The method is none of 0 to 4.
    UnknownMethod,
};

/// Decodes member data packed with method into output (replacing what it held) until it holds
/// outputBytes bytes. Bits that the packed bytes lack read as zeros, as ARJ reads them, and the
/// status says when the codes took any of them; pieces are taken from packed only as the
/// decoding reaches them. Stored bytes never run past the packed ones: too few are Damaged.
ArjDecodeStatus decodeArjData(std::uint8_t method, PackedBytes& packed, std::size_t outputBytes,
                              std::string& output);

} // namespace vexlin

#endif
