#include "archive/arj_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "archive/archive_search.h"
#include "archive/arj_decode.h"
#include "text/byte_fields.h"

namespace vexlin {

namespace {

// Every header: the id 0x60 0xEA, the basic header's size (0 at the archive's end), the basic
// header, its CRC-32, then extended headers (each a size, its bytes and a CRC-32) up to a size
// of 0. A member's packed bytes follow its headers; the main header has none.
constexpr std::uint8_t idFirst = 0x60;
constexpr std::uint8_t idSecond = 0xEA;
constexpr std::size_t maxBasicHeaderBytes = 2600;
/// The fields at fixed places, up to the chapters, fill the first 30 bytes of a basic header;
/// first header size says where the name begins behind them.
constexpr std::size_t fixedHeaderBytes = 30;
constexpr std::size_t firstHeaderSizeAt = 0;
constexpr std::size_t flagsAt = 4;
constexpr std::size_t methodAt = 5;
constexpr std::size_t fileTypeAt = 6;
constexpr std::size_t packedSizeAt = 12;
constexpr std::size_t originalSizeAt = 16;
constexpr std::size_t crcAt = 20;
/// In a member's header the last chapter it belongs to; in the main header the archive's
/// latest chapter (0 in an archive without chapters).
constexpr std::size_t lastChapterAt = 29;

constexpr std::uint8_t garbledFlag = 0x01;
/// In the main header: the archive carries an ARJ-SECURITY envelope.
constexpr std::uint8_t securedFlag = 0x40;
constexpr std::uint8_t continuedInNextVolumeFlag = 0x04;
constexpr std::uint8_t continuesLastVolumeFlag = 0x08;
constexpr std::uint8_t binaryType = 0;
constexpr std::uint8_t textType = 1;

/// The bytes read at once while walking headers: the main header and the first members' headers
/// and data of a small archive come in one read.
constexpr std::size_t windowBytes = 4 * 1024;
/// How far into the file the main header may start: as far as arj looks for it, behind a
/// self-extractor's code or the bytes a transfer put in front.
constexpr std::uint64_t mainHeaderReachBytes = 16u << 20;
/// The blocks in which the bytes in front of the main header are searched.
constexpr std::size_t searchBlockBytes = 64 * 1024;
/// A header's id, size, basic header and CRC-32 at their largest.
constexpr std::size_t largestHeadBytes = 4 + maxBasicHeaderBytes + 4;
/// The most packed bytes handed to a decoder at once.
constexpr std::size_t largestPieceBytes = 64 * 1024;

std::uint32_t littleEndianAt(std::span<const std::uint8_t> bytes, std::size_t offset,
                             std::size_t width) {
    return static_cast<std::uint32_t>(littleEndianUnsignedAt(bytes, offset, width));
}

std::uint32_t crc32Of(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

/// The archive read through one window of bytes, so that headers lying close together take
/// one read.
class ArchiveWindow {
public:
    explicit ArchiveWindow(ByteSource& source) : archive(source), size(source.sizeBytes()) {}

    /// The count bytes at offset; none when the archive ends before them.
    std::optional<std::span<const std::uint8_t>> exactly(std::uint64_t offset, std::size_t count) {
        if (offset > size || size - offset < count) {
            return std::nullopt;
        }
        if (!holds(offset, count)) {
            load(offset, count);
            if (filled < count) {
                return std::nullopt;
            }
        }
        return std::span<const std::uint8_t>(bytes).subspan(offset - start, count);
    }

    /// True when the archive is at least endOffset bytes long.
    bool reaches(std::uint64_t endOffset) const { return endOffset <= size; }

    /// The archive's size in bytes.
    std::uint64_t archiveSize() const { return size; }

    /// Up to maxCount bytes at offset: as many as the archive holds there, fewer only where a
    /// read fails. Valid until the next call.
    std::span<const std::uint8_t> from(std::uint64_t offset, std::size_t maxCount) {
        const std::uint64_t left = offset < size ? size - offset : 0;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(maxCount, left));
        if (!holds(offset, count)) {
            load(offset, count);
        }
        const std::span<const std::uint8_t> held =
            std::span<const std::uint8_t>(bytes).first(filled).subspan(offset - start);
        return held.first(std::min(held.size(), count));
    }

    /// Up to maxCount bytes at offset, at least one unless the archive ends there or cannot be
    /// read. Valid until the next call.
    std::span<const std::uint8_t> upTo(std::uint64_t offset, std::size_t maxCount) {
        if (!holds(offset, 1)) {
            load(offset, maxCount);
        }
        const std::span<const std::uint8_t> held =
            std::span<const std::uint8_t>(bytes).first(filled).subspan(offset - start);
        return held.first(std::min(held.size(), maxCount));
    }

private:
    bool holds(std::uint64_t offset, std::size_t count) const {
        return offset >= start && offset - start <= filled && filled - (offset - start) >= count;
    }

    /// Reads at least count bytes (as many as there are) from offset into the window.
    void load(std::uint64_t offset, std::size_t count) {
        const std::uint64_t left = offset < size ? size - offset : 0;
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, windowBytes), left));
        bytes.resize(std::max(bytes.size(), wanted));
        start = offset;
        filled = wanted == 0 ? 0 : archive.readAt(offset, std::span(bytes).first(wanted));
    }

    ByteSource& archive;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t start = 0;
    std::size_t filled = 0;
};

/// A member's packed bytes, handed out as they lie in the window.
class MemberBytes final : public PackedBytes {
public:
    MemberBytes(ArchiveWindow& archiveWindow, std::uint64_t offset, std::uint64_t count)
        : window(archiveWindow), next(offset), left(count) {}

    std::span<const std::uint8_t> nextPiece() override {
        if (left == 0) {
            return {};
        }
        const std::span<const std::uint8_t> piece = window.upTo(
            next, static_cast<std::size_t>(std::min<std::uint64_t>(left, largestPieceBytes)));
        if (piece.empty()) {
            readFailed = true;
            left = 0;
            return {};
        }
        next += piece.size();
        left -= piece.size();
        return piece;
    }

    /// True when the archive gave fewer bytes than it is long.
    bool failed() const { return readFailed; }

private:
    ArchiveWindow& window;
    std::uint64_t next = 0;
    std::uint64_t left = 0;
    bool readFailed = false;
};

struct Header {
    /// True for the end marker, which has no basic header.
    bool atEnd = false;
    std::vector<std::uint8_t> basic;
    /// Where the member's packed bytes (or the next header) begin.
    std::uint64_t behind = 0;
};

/// Reads the header at offset into header; why it cannot be read, empty when it is sound.
std::string_view readHeader(ArchiveWindow& window, std::uint64_t offset, Header& header) {
    const std::optional<std::span<const std::uint8_t>> lead = window.exactly(offset, 4);
    if (!lead) {
        return arj_damage::truncated;
    }
    if ((*lead)[0] != idFirst || (*lead)[1] != idSecond) {
        return arj_damage::header;
    }
    const std::size_t basicBytes = littleEndianAt(*lead, 2, 2);
    header.atEnd = basicBytes == 0;
    header.behind = offset + 4;
    if (header.atEnd) {
        return {};
    }
    if (basicBytes < fixedHeaderBytes || basicBytes > maxBasicHeaderBytes) {
        return arj_damage::header;
    }
    const std::optional<std::span<const std::uint8_t>> basic =
        window.exactly(header.behind, basicBytes + 4);
    if (!basic) {
        return arj_damage::truncated;
    }
    if (littleEndianAt(*basic, basicBytes, 4) != crc32Of(basic->first(basicBytes))) {
        return arj_damage::header;
    }
    header.basic.assign(basic->begin(), basic->begin() + static_cast<std::ptrdiff_t>(basicBytes));
    header.behind += basicBytes + 4;
    // The extended headers carry nothing the reader needs; they are stepped over by their sizes.
    for (;;) {
        const std::optional<std::span<const std::uint8_t>> extendedSize =
            window.exactly(header.behind, 2);
        if (!extendedSize) {
            return arj_damage::truncated;
        }
        const std::size_t extendedBytes = littleEndianAt(*extendedSize, 0, 2);
        header.behind += 2;
        if (extendedBytes == 0) {
            return {};
        }
        header.behind += extendedBytes + 4;
    }
}

/// What the bytes at a possible header's id are.
enum class Candidate {
    /// No header: the id's second byte, the size or the CRC-32 is wrong.
    None,
    /// A header whose size is in range and whose CRC-32 checks.
    Sound,
    /// The bytes end inside the header.
    Cut,
    /// Checking its CRC-32 would take more than the budget left.
    OverBudget,
};

/// What the bytes at index at, which hold the id's first byte, are; a CRC-32 checked is taken
/// from crcBytesLeft.
Candidate candidateAt(std::span<const std::uint8_t> bytes, std::size_t at,
                      std::uint64_t& crcBytesLeft) {
    const std::size_t left = bytes.size() - at;
    if (left < 4) {
        return left < 2 || bytes[at + 1] == idSecond ? Candidate::Cut : Candidate::None;
    }
    if (bytes[at + 1] != idSecond) {
        return Candidate::None;
    }
    const std::size_t basicBytes = littleEndianAt(bytes, at + 2, 2);
    if (basicBytes < fixedHeaderBytes || basicBytes > maxBasicHeaderBytes) {
        return Candidate::None;
    }
    if (left - 4 < basicBytes + 4) {
        return Candidate::Cut;
    }
    if (crcBytesLeft < basicBytes) {
        return Candidate::OverBudget;
    }
    crcBytesLeft -= basicBytes;
    return crc32Of(bytes.subspan(at + 4, basicBytes)) ==
                   littleEndianAt(bytes, at + 4 + basicBytes, 4)
               ? Candidate::Sound
               : Candidate::None;
}

/// Where the main header was found, or why it was not.
struct MainHeaderPlace {
    std::optional<std::uint64_t> offset;
    std::string_view problem;
};

/// Looks for the main header as arj does: the first header starting within the reach whose
/// size is in range and whose CRC-32 checks, whatever lies in front of it. Almost every archive
/// has it at its start, in the window's first read; otherwise the bytes behind are searched in
/// blocks, each read once (with a header's length of overlap), up to the header. The CRCs
/// checked cover no more than the reach in all, so that bytes of nothing but ids cost no more
/// than reading them. Not found: cut short when the archive ends inside a header that might
/// have been the one, a damaged header otherwise.
MainHeaderPlace findMainHeader(ArchiveWindow& window) {
    const std::uint64_t size = window.archiveSize();
    const std::uint64_t reach = std::min(size, mainHeaderReachBytes);
    std::uint64_t crcBytesLeft = mainHeaderReachBytes;
    bool cut = size < 4;
    std::uint64_t blockStart = 0;
    std::size_t blockStarts = 1;
    while (blockStart < reach) {
        const std::span<const std::uint8_t> block =
            window.from(blockStart, blockStarts + largestHeadBytes - 1);
        const std::size_t starts = static_cast<std::size_t>(
            std::min<std::uint64_t>({blockStarts, reach - blockStart, block.size()}));
        for (std::size_t at = 0; at < starts; ++at) {
            const void* id = std::memchr(block.data() + at, idFirst, starts - at);
            if (id == nullptr) {
                break;
            }
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(id) - block.data());
            switch (candidateAt(block, at, crcBytesLeft)) {
            case Candidate::Sound:
                return {blockStart + at, {}};
            case Candidate::Cut:
                cut = true;
                break;
            case Candidate::OverBudget:
                return {std::nullopt, arj_damage::header};
            case Candidate::None:
                break;
            }
        }
        if (block.size() < std::min<std::uint64_t>(blockStarts, size - blockStart)) {
            // A read failed.
            return {std::nullopt, arj_damage::truncated};
        }
        blockStart += blockStarts;
        blockStarts = searchBlockBytes;
    }
    return {std::nullopt, cut ? arj_damage::truncated : arj_damage::header};
}

/// The member name of a basic header: from the end of its first header to the first NUL.
std::optional<std::string> memberName(const std::vector<std::uint8_t>& basic) {
    const std::size_t nameAt = basic[firstHeaderSizeAt];
    if (nameAt < fixedHeaderBytes || nameAt >= basic.size()) {
        return std::nullopt;
    }
    const auto nameStart = basic.begin() + static_cast<std::ptrdiff_t>(nameAt);
    const auto nameEnd = std::find(nameStart, basic.end(), std::uint8_t{0});
    if (nameEnd == basic.end()) {
        return std::nullopt;
    }
    return std::string(nameStart, nameEnd);
}

ArjMemberRead damaged(std::string_view why, std::string name = {}, std::uint8_t method = 0) {
    ArjMemberRead read;
    read.outcome = DizOutcome::Damaged;
    read.why = std::string(why);
    read.memberName = std::move(name);
    read.method = method;
    return read;
}

/// Decodes the chosen member whose header is header.
ArjMemberRead readChosen(ArchiveWindow& window, const Header& header, std::string name,
                         std::size_t limitBytes) {
    const std::uint8_t flags = header.basic[flagsAt];
    const std::uint8_t method = header.basic[methodAt];
    const std::uint8_t fileType = header.basic[fileTypeAt];
    ArjMemberRead read;
    read.memberName = std::move(name);
    read.method = method;
    if (fileType != binaryType && fileType != textType) {
        return read;
    }
    if ((flags & garbledFlag) != 0) {
        return damaged(arj_damage::garbled, std::move(read.memberName), method);
    }
    if ((flags & (continuedInNextVolumeFlag | continuesLastVolumeFlag)) != 0) {
        return damaged(arj_damage::otherVolume, std::move(read.memberName), method);
    }
    const std::uint32_t packedBytes = littleEndianAt(header.basic, packedSizeAt, 4);
    const std::uint32_t originalBytes = littleEndianAt(header.basic, originalSizeAt, 4);
    // Every packed byte must be there, even when the decoding would not reach the last ones.
    if (!window.reaches(header.behind + packedBytes)) {
        return damaged(arj_damage::truncated, std::move(read.memberName), method);
    }
    if (method > arjFastestMethod) {
        read.outcome = DizOutcome::NeedsTool;
        return read;
    }
    // The member's data as arj extracts it: a stored member's packed bytes, whatever its
    // original size says; a packed member's original size decoded, bits past its packed bytes
    // reading as zeros. Whole data is checked against the CRC-32, as arj checks it.
    const std::uint32_t dataBytes = method == arjStoredMethod ? packedBytes : originalBytes;
    const std::size_t outputBytes = std::min<std::size_t>(dataBytes, limitBytes);
    // Data cut at the limit cannot be checked, as its CRC-32 covers all of it; so it is taken
    // only where the packed bytes hold it themselves: stored bytes of the size the header
    // gives, codes that end within the packed bytes. A header that claims more than its
    // packed bytes hold would give zeros or a mere part as the member, where arj reports a
    // CRC error.
    const bool cut = outputBytes < dataBytes;
    if (cut && method == arjStoredMethod && packedBytes != originalBytes) {
        return damaged(arj_damage::data, std::move(read.memberName), method);
    }
    MemberBytes packed(window, header.behind, packedBytes);
    const ArjDecodeStatus status = decodeArjData(method, packed, outputBytes, read.bytes);
    if (packed.failed()) {
        return damaged(arj_damage::truncated, std::move(read.memberName), method);
    }
    if (status != ArjDecodeStatus::Decoded &&
        (status != ArjDecodeStatus::DecodedPastThePackedBytes || cut)) {
        return damaged(arj_damage::data, std::move(read.memberName), method);
    }
    if (!cut && crc32Of(std::span(reinterpret_cast<const std::uint8_t*>(read.bytes.data()),
                                  read.bytes.size())) != littleEndianAt(header.basic, crcAt, 4)) {
        return damaged(arj_damage::crc, std::move(read.memberName), method);
    }
    read.outcome = DizOutcome::Found;
    return read;
}

} // namespace

ArjMemberRead readArjMember(ByteSource& archive,
                            const std::function<bool(std::string_view)>& wanted,
                            std::size_t limitBytes) {
    ArchiveWindow window(archive);
    const MainHeaderPlace main = findMainHeader(window);
    if (!main.offset) {
        return damaged(main.problem);
    }
    Header header;
    const std::string_view mainProblem = readHeader(window, *main.offset, header);
    if (!mainProblem.empty()) {
        return damaged(mainProblem);
    }
    // ARJ extracts the members that live on into the latest chapter; without chapters the
    // archive's chapter and every member's are 0.
    const std::uint8_t latestChapter =
        header.basic[firstHeaderSizeAt] > lastChapterAt ? header.basic[lastChapterAt] : 0;
    const bool secured = (header.basic[flagsAt] & securedFlag) != 0;
    const auto withSecured = [secured](ArjMemberRead read) {
        read.secured = secured;
        return read;
    };
    std::uint64_t offset = header.behind;
    for (;;) {
        const std::string_view problem = readHeader(window, offset, header);
        if (!problem.empty()) {
            return withSecured(damaged(problem));
        }
        if (header.atEnd) {
            return withSecured(ArjMemberRead{});
        }
        std::optional<std::string> name = memberName(header.basic);
        if (!name) {
            return withSecured(damaged(arj_damage::header));
        }
        if (header.basic[lastChapterAt] >= latestChapter && wanted(*name)) {
            return withSecured(readChosen(window, header, std::move(*name), limitBytes));
        }
        offset = header.behind + littleEndianAt(header.basic, packedSizeAt, 4);
    }
}

DizRead readArjDiz(ByteSource& archive, std::size_t limitBytes) {
    ArjMemberRead read = readArjMember(archive, isTopLevelDizName, limitBytes);
    if (read.outcome == DizOutcome::NeedsTool && read.secured) {
        // arj checks the envelope of a secured archive before it extracts anything and waits
        // five seconds over one that fails the check, so such an archive never goes to it.
        return dizDamaged(std::string(arj_damage::secured), std::move(read.memberName));
    }
    return std::move(static_cast<DizRead&>(read));
}

std::vector<std::string> arjCommand(const ToolArguments& arguments) {
    // ARJ on Linux matches names by case and, without -p, in every folder; -jc1 stops after the
    // first match, -+ keeps switches in the environment (ARJ_SW) out.
    return {"arj", "e", "-y", "-p", "-jc1", "-+", arguments.archive, arguments.member};
}

} // namespace vexlin
