#ifndef VEXLIN_TEXT_BYTE_FIELDS_H
#define VEXLIN_TEXT_BYTE_FIELDS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexlin {

/// The value of a short string field of at most maxChars characters at offset: a length byte and
/// the characters behind it. A length byte above maxChars is taken as maxChars, so a damaged
/// field never reads past its room.
inline std::string shortStringAt(std::span<const std::uint8_t> bytes, std::size_t offset,
                                 std::size_t maxChars) {
    const std::size_t length = std::min<std::size_t>(bytes[offset], maxChars);
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset + 1), length);
}

/// Stores text into a short string field of at most maxChars characters, cut to fit. Bytes
/// behind the new length keep what they held.
inline void setShortStringAt(std::span<std::uint8_t> bytes, std::size_t offset,
                             std::size_t maxChars, std::string_view text) {
    const std::size_t length = std::min(text.size(), maxChars);
    bytes[offset] = static_cast<std::uint8_t>(length);
    std::copy_n(text.begin(), length, bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

/// The little-endian unsigned number of widthBytes bytes (1 to 8) at offset.
inline std::uint64_t littleEndianUnsignedAt(std::span<const std::uint8_t> bytes, std::size_t offset,
                                            std::size_t widthBytes) {
    std::uint64_t value = 0;
    for (std::size_t i = widthBytes; i > 0; --i) {
        value = (value << 8) | bytes[offset + i - 1];
    }
    return value;
}

/// A little-endian signed 16-bit number at offset.
inline std::int16_t littleEndian16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(littleEndianUnsignedAt(bytes, offset, 2)));
}

/// A little-endian signed 32-bit number at offset.
inline std::int32_t littleEndian32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(littleEndianUnsignedAt(bytes, offset, 4)));
}

} // namespace vexlin

#endif
