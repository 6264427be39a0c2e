// Fuzzes the in-process ARJ reader and its decoders. The first byte of the input says what the
// rest is:
//   0 to 63     an ARJ archive, read as it is;
//   64 to 127   an ARJ archive whose header CRCs are set right first, so that changed sizes,
//               flags, chapters and methods get past the header check to the member's data;
//   128 to 255  the packed bytes of one member: the low 3 bits of the first byte are the
//               method, the next 3 bytes (little-endian, taken modulo 64 KiB) the size to
//               decode; a decoding that does not run past the packed bytes must not change
//               when bytes follow them.
// The archive is read from memory of exactly its size, so AddressSanitizer catches any read
// outside it; the outcomes are checked against the reader's promises.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "archive/archive_search.h"
#include "archive/arj_decode.h"
#include "archive/arj_reader.h"
#include "fuzz_support.h"

namespace vexlin {

namespace {

/// The limit on a member's decoded bytes, small enough that a fuzzed size of gigabytes costs
/// little, large enough for several blocks.
constexpr std::size_t limitBytes = 1u << 16;
constexpr std::size_t maxDecodeBytes = 1u << 16;

std::uint32_t littleEndianAt(const std::vector<std::uint8_t>& bytes, std::size_t at,
                             std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | bytes[at + i - 1];
    }
    return value;
}

/// Walks the headers as the reader does and writes each basic header's CRC-32 behind it.
void setHeaderCrcs(std::vector<std::uint8_t>& archive) {
    std::size_t at = 0;
    bool main = true;
    while (at + 4 <= archive.size() && archive[at] == 0x60 && archive[at + 1] == 0xEA) {
        const std::size_t basicBytes = littleEndianAt(archive, at + 2, 2);
        if (basicBytes == 0 || at + 4 + basicBytes + 4 > archive.size()) {
            return;
        }
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, archive.data() + at + 4, static_cast<uInt>(basicBytes)));
        for (std::size_t i = 0; i < 4; ++i) {
            archive[at + 4 + basicBytes + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        }
        const std::size_t packed =
            main || basicBytes < 16 ? 0 : littleEndianAt(archive, at + 16, 4);
        at += 4 + basicBytes + 4;
        while (at + 2 <= archive.size() && littleEndianAt(archive, at, 2) != 0) {
            at += 2 + littleEndianAt(archive, at, 2) + 4;
        }
        at += 2 + packed;
        main = false;
    }
}

/// Checks what the reader promises of one outcome.
void checkRead(const ArjMemberRead& read, bool (*wanted)(std::string_view)) {
    checkDizRead(read, limitBytes);
    switch (read.outcome) {
    case DizOutcome::Found:
        fuzzCheck(read.method <= arjFastestMethod, "found with a method it does not decode");
        fuzzCheck(wanted(read.memberName), "found a member that was not wanted");
        break;
    case DizOutcome::NeedsTool:
        fuzzCheck(read.method > arjFastestMethod, "left a method it decodes to a tool");
        fuzzCheck(wanted(read.memberName), "left a member that was not wanted to a tool");
        break;
    case DizOutcome::Absent:
    case DizOutcome::Damaged:
        break;
    }
}

bool anyName(std::string_view) {
    return true;
}

void readArchive(std::span<const std::uint8_t> bytes, bool fixCrcs) {
    // A heap copy of exactly the archive's size, so that a read past its end is caught.
    std::vector<std::uint8_t> archive(bytes.begin(), bytes.end());
    if (fixCrcs) {
        setHeaderCrcs(archive);
    }
    MemoryBytes source{std::span<const std::uint8_t>(archive)};
    const ArjMemberRead diz = readArjMember(source, isTopLevelDizName, limitBytes);
    checkRead(diz, isTopLevelDizName);
    checkRead(readArjMember(source, anyName, limitBytes), anyName);
    // The ARJ row's reader answers as readArjMember does, but for a secured archive's member
    // that needs arj, which is never handed to it.
    const DizRead row = readArjDiz(source, limitBytes);
    checkDizRead(row, limitBytes);
    const bool securedForTool = diz.outcome == DizOutcome::NeedsTool && diz.secured;
    fuzzCheck(row.outcome == (securedForTool ? DizOutcome::Damaged : diz.outcome) &&
                  row.bytes == diz.bytes && row.memberName == diz.memberName,
              "the ARJ row's reader differs from readArjMember");
}

/// Packed bytes handed out in pieces of one size.
class Pieces final : public PackedBytes {
public:
    Pieces(std::span<const std::uint8_t> bytes, std::size_t pieceBytes)
        : packed(bytes), size(pieceBytes) {}
    std::span<const std::uint8_t> nextPiece() override {
        const std::span<const std::uint8_t> piece =
            packed.subspan(0, std::min(size, packed.size()));
        packed = packed.subspan(piece.size());
        return piece;
    }

private:
    std::span<const std::uint8_t> packed;
    std::size_t size = 0;
};

void decodePacked(std::uint8_t method, std::span<const std::uint8_t> input) {
    FuzzBytes fields(input.data(), input.size());
    std::size_t outputBytes = fields.takeByte();
    outputBytes |= std::size_t{fields.takeByte()} << 8;
    outputBytes |= std::size_t{fields.takeByte()} << 16;
    outputBytes %= maxDecodeBytes;
    const std::span<const std::uint8_t> packed = input.subspan(input.size() - fields.remaining());
    std::vector<std::uint8_t> copy(packed.begin(), packed.end());
    Pieces whole(copy, copy.size() + 1);
    std::string output;
    const ArjDecodeStatus status = decodeArjData(method, whole, outputBytes, output);
    const bool decoded =
        status == ArjDecodeStatus::Decoded || status == ArjDecodeStatus::DecodedPastThePackedBytes;
    fuzzCheck(output.size() <= outputBytes, "more output than asked for");
    fuzzCheck(!decoded || output.size() == outputBytes, "decoded fewer bytes than asked for");
    fuzzCheck(method != arjStoredMethod || status != ArjDecodeStatus::DecodedPastThePackedBytes,
              "stored bytes ran past the packed ones");
    fuzzCheck((status == ArjDecodeStatus::UnknownMethod) == (method > arjFastestMethod),
              "the method is known or unknown by mistake");
    if (method == arjStoredMethod && status == ArjDecodeStatus::Decoded) {
        fuzzCheck(std::string_view(output) ==
                      std::string_view(reinterpret_cast<const char*>(copy.data()), outputBytes),
                  "stored bytes changed");
    }
    // Handed over a byte at a time, the packed bytes decode the same.
    Pieces bytewise(copy, 1);
    std::string again;
    fuzzCheck(decodeArjData(method, bytewise, outputBytes, again) == status,
              "the pieces change the outcome");
    fuzzCheck(again == output, "the pieces change the output");
    // Codes that end within the packed bytes never reach what follows them.
    if (status == ArjDecodeStatus::Decoded) {
        std::vector<std::uint8_t> longer = copy;
        longer.insert(longer.end(), 8, 0xFF);
        Pieces followed(longer, 3);
        std::string same;
        fuzzCheck(decodeArjData(method, followed, outputBytes, same) == status && same == output,
                  "bytes behind the packed ones change a decoding that did not run past them");
    }
}

} // namespace

} // namespace vexlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexlin;
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (mode < 128) {
        readArchive(rest, mode >= 64);
    } else {
        decodePacked(static_cast<std::uint8_t>(mode & 7), rest);
    }
    return 0;
}
