#include "archive/zip_member.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include <zlib.h>

#include "text/byte_fields.h"

namespace vexlin {

namespace {

/// The local header's fixed part; the name and the extra field follow it, then the data.
constexpr std::size_t localHeaderBytes = 30;
/// General-purpose flags: traditional and strong encryption, and the sizes and CRC-32 given in
/// a data descriptor behind the data instead of in the header.
constexpr std::uint16_t encryptedFlags = 0x0001 | 0x0040;
constexpr std::uint16_t sizesBehindFlag = 0x0008;
constexpr std::uint16_t storedMethod = 0;
constexpr std::uint16_t deflatedMethod = 8;
/// The room the inflated data gets beyond its stated size: zlib decodes in its fast loop only
/// while 258 bytes of room are left, so with this much more the whole stated size is decoded
/// there, and data longer than stated shows.
constexpr std::size_t roomBeyondStatedBytes = 259;

std::uint64_t field(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    return littleEndianUnsignedAt(bytes, offset, width);
}

std::uint32_t crcOf(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

/// What inflating a member's packed bytes came to.
enum class Inflated {
    /// The deflate stream ended with the last packed byte.
    Whole,
    /// The stream is broken, ends in front of the last packed byte or needs more than there are.
    Damaged,
    /// The data fills the room given, or zlib could not start: libarchive is to decide.
    Declined,
};

/// Inflates packed, a raw deflate stream, into out (whose size is the room), which is cut to
/// what was decoded.
Inflated inflateInto(std::span<const std::uint8_t> packed, std::string& out) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return Inflated::Declined;
    }
    // zlib's input pointer is not const, though inflate only reads through it.
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // All input and all room at once: one call, and with Z_FINISH zlib never fills its window.
    const int result = inflate(&stream, Z_FINISH);
    const bool allTaken = stream.avail_in == 0;
    const bool full = stream.avail_out == 0;
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    if (result == Z_STREAM_END) {
        return allTaken ? Inflated::Whole : Inflated::Damaged;
    }
    if (result == Z_DATA_ERROR || (result == Z_BUF_ERROR && !full)) {
        return Inflated::Damaged;
    }
    return Inflated::Declined;
}

} // namespace

std::uint64_t plainZipMemberBytes(std::span<const std::uint8_t> local) {
    if (local.size() < localHeaderBytes) {
        return 0;
    }
    return localHeaderBytes + field(local, 26, 2) + field(local, 28, 2) + field(local, 18, 4);
}

std::optional<DizRead> decodePlainZipMember(std::span<const std::uint8_t> local,
                                            std::string memberName, std::size_t limitBytes) {
    if (local.size() < localHeaderBytes) {
        return std::nullopt;
    }
    const auto flags = static_cast<std::uint16_t>(field(local, 6, 2));
    const auto method = static_cast<std::uint16_t>(field(local, 8, 2));
    const auto crc = static_cast<std::uint32_t>(field(local, 14, 4));
    const std::uint64_t packedBytes = field(local, 18, 4);
    const std::uint64_t statedBytes = field(local, 22, 4);
    const std::uint64_t dataAt = localHeaderBytes + field(local, 26, 2);
    // An extra field can rename the member, make it a link or give it 64-bit sizes, and a
    // header without packed bytes ends the member before its method is looked at: libarchive's.
    if ((flags & (encryptedFlags | sizesBehindFlag)) != 0 || field(local, 28, 2) != 0 ||
        (method != storedMethod && method != deflatedMethod) || packedBytes == 0 ||
        local.size() < dataAt + packedBytes) {
        return std::nullopt;
    }
    // At the limit the reading stops, and what libarchive reports then depends on where its
    // blocks end; short of it every byte is read and every check made. So the data gets room
    // for less than the limit, and data that fills it is left to libarchive.
    if (limitBytes < 2) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> packed =
        local.subspan(static_cast<std::size_t>(dataAt), static_cast<std::size_t>(packedBytes));
    std::string data;
    if (method == storedMethod) {
        if (packedBytes >= limitBytes) {
            return std::nullopt;
        }
        data.assign(reinterpret_cast<const char*>(packed.data()), packed.size());
    } else {
        const std::size_t room = std::min<std::size_t>(
            static_cast<std::size_t>(statedBytes) + roomBeyondStatedBytes, limitBytes - 1);
        if (room > UINT_MAX) {
            return std::nullopt;
        }
        data.resize(room);
        switch (inflateInto(packed, data)) {
        case Inflated::Whole:
            break;
        case Inflated::Damaged:
            return dizDamaged("the member's deflated data is damaged", std::move(memberName));
        case Inflated::Declined:
            return std::nullopt;
        }
    }
    if (data.size() != statedBytes) {
        return dizDamaged("the member's data is not of the size its header gives",
                          std::move(memberName));
    }
    if (crcOf(data) != crc) {
        return dizDamaged("the member's data fails its CRC-32", std::move(memberName));
    }
    return dizFound(std::move(memberName), std::move(data));
}

} // namespace vexlin
