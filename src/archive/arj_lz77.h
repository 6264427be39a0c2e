#ifndef VEXLIN_ARCHIVE_ARJ_LZ77_H
#define VEXLIN_ARCHIVE_ARJ_LZ77_H

// The bit reader and the match copy that the two ARJ LZ77 decoders share. Their few lines run
// for every code of a member, so they are defined here, where the decoders can inline them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "archive/arj_decode.h"

namespace vexlin {

/// Reads the bits of packed bytes from the most significant bit of each byte on. Past the last
/// packed byte every bit reads as zero, as ARJ's own reader gives them.
class ArjBitReader {
public:
    /// The longest field that peek and take hand out.
    static constexpr unsigned maxFieldBits = 16;

    explicit ArjBitReader(PackedBytes& source) : packed(source) {}

    /// The next count bits (at most maxFieldBits) as a number, first bit highest; not consumed.
    std::uint32_t peek(unsigned count) {
        if (available < count) {
            refill();
        }
        return count == 0 ? 0u : static_cast<std::uint32_t>(buffer >> (64 - count));
    }

    /// Consumes count bits, at most as many as the last peek looked at.
    void skip(unsigned count) {
        buffer <<= count;
        available -= count;
    }

    /// The next count bits (at most maxFieldBits) as a number, consumed.
    std::uint32_t take(unsigned count) {
        const std::uint32_t value = peek(count);
        skip(count);
        return value;
    }

    /// True when bits past the last packed byte have been consumed, not only looked at.
    bool consumedPastTheEnd() const {
        // The zero bytes fed in past the end are the last bits of the buffer; those that are
        // no longer there were consumed.
        return zeroBytesFed > available / 8;
    }

private:
    /// Fills the buffer to at least 57 bits, a byte at a time.
    void refill() {
        while (available <= 56) {
            buffer |= static_cast<std::uint64_t>(nextByte()) << (56 - available);
            available += 8;
        }
    }

    std::uint8_t nextByte() {
        if (at == piece.size()) {
            if (!exhausted) {
                piece = packed.nextPiece();
                at = 0;
                exhausted = piece.empty();
            }
            if (exhausted) {
                ++zeroBytesFed;
                return 0;
            }
        }
        return piece[at++];
    }

    PackedBytes& packed;
    std::span<const std::uint8_t> piece;
    std::size_t at = 0;
    bool exhausted = false;
    /// The zero bytes put into the buffer since the packed bytes ran out.
    std::uint64_t zeroBytesFed = 0;
    /// The unread bits, the next one in the highest place.
    std::uint64_t buffer = 0;
    unsigned available = 0;
};

/// Appends length bytes copied from distance bytes back in output (1 is the last byte), but no
/// more than bring output to endBytes. False, with nothing appended, when the match reaches
/// before the first byte or beyond the window.
inline bool appendArjMatch(std::string& output, std::size_t distance, std::size_t length,
                           std::size_t endBytes) {
    const std::size_t start = output.size();
    if (distance == 0 || distance > start || distance > arjWindowBytes) {
        return false;
    }
    const std::size_t count = length < endBytes - start ? length : endBytes - start;
    output.resize(start + count);
    char* to = output.data() + start;
    const char* from = to - distance;
    if (distance >= count) {
        std::memcpy(to, from, count);
    } else {
        // The copy overlaps what it writes: a run repeats its last distance bytes.
        for (std::size_t i = 0; i < count; ++i) {
            to[i] = from[i];
        }
    }
    return true;
}

} // namespace vexlin

#endif
