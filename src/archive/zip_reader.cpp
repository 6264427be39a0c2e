#include "archive/zip_reader.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "archive/libarchive_reader.h"
#include "archive/zip_member.h"
#include "text/byte_fields.h"

namespace vexlin {

namespace {

// The records of a ZIP archive that are read here, each beginning with its signature; numbers
// are little-endian.
constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::size_t endRecordBytes = 22;
constexpr std::size_t maxCommentBytes = 0xFFFF;
constexpr std::uint32_t zip64LocatorSignature = 0x07064B50;
constexpr std::size_t zip64LocatorBytes = 20;
constexpr std::uint32_t zip64EndSignature = 0x06064B50;
constexpr std::size_t zip64EndRecordBytes = 56;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::size_t centralHeaderBytes = 46;
constexpr std::uint32_t localSignature = 0x04034B50;
constexpr std::size_t localHeaderBytes = 30;

/// The extra field that holds the 64-bit sizes and offset a ZIP64 member's header marks with
/// all ones.
constexpr std::uint16_t zip64ExtraId = 0x0001;
constexpr std::uint32_t zip64Marker32 = 0xFFFFFFFF;

/// General-purpose flags: traditional and strong encryption.
constexpr std::uint16_t encryptedFlags = 0x0001 | 0x0040;
/// The host system in the high byte of "made by" whose external attributes hold a Unix mode.
constexpr unsigned unixHost = 3;
constexpr std::uint32_t unixTypeMask = 0170000;
constexpr std::uint32_t unixRegularType = 0100000;
/// The DOS directory attribute, in the low byte of the external attributes.
constexpr std::uint32_t dosDirectoryAttribute = 0x10;

/// The end of the archive that is read first: the end record, the central directory of a small
/// archive and often its last member lie in it. The bytes of a read cost time as the call does
/// (16 KiB take about three times as long as 1 KiB), so it holds no more than the directory of
/// some 30 members and a DIZ behind it need.
constexpr std::size_t zipTailBytes = 2 * 1024;
/// The blocks in which the rest of a large central directory is read, and libarchive's blocks.
constexpr std::size_t zipBlockBytes = 16 * 1024;
/// The most bytes read at once for the DIZ's local header and data: the member's whole extent
/// when it is no larger, as the directory gives it.
constexpr std::size_t zipMemberReadBytes = 64 * 1024;
/// The extra field of a local header is not in the directory and may be a little longer than
/// the directory's (Info-ZIP's time stamps); the read of the member allows for that much more.
constexpr std::size_t localExtraAllowanceBytes = 64;

/// Byte access to an archive. Its last tailBytes are read first and kept, as a ZIP archive's
/// end record, its central directory and often its last member lie in them; other bytes are
/// read where they are asked for, as many as the caller says it will want from there on, and
/// the latest such read is kept too.
class ArchiveBytes {
public:
    ArchiveBytes(ByteSource& source, std::size_t tailBytes);

    /// The archive's size in bytes.
    std::uint64_t size() const { return sizeBytes; }
    /// The count bytes from offset on, valid until the next call; null when the archive ends
    /// first. When they are not held, readBytes (at least count) are read from offset.
    const std::uint8_t* at(std::uint64_t offset, std::size_t count, std::size_t readBytes);
    /// The archive's last block.
    const FileBlock& lastBlock() const { return last; }
    /// Hands the last block over without a copy; this object reads it again if asked for it.
    FileBlock takeLastBlock() { return std::exchange(last, FileBlock{}); }
    /// Hands the latest other block over without a copy, as takeLastBlock() does.
    FileBlock takeLatestBlock() { return std::exchange(latest, FileBlock{}); }

private:
    ByteSource& archive;
    std::uint64_t sizeBytes = 0;
    FileBlock last;
    FileBlock latest;
};

ArchiveBytes::ArchiveBytes(ByteSource& source, std::size_t tailBytes)
    : archive(source), sizeBytes(source.sizeBytes()) {
    last.start = sizeBytes - std::min<std::uint64_t>(sizeBytes, tailBytes);
    last.bytes.resize(static_cast<std::size_t>(sizeBytes - last.start));
    last.bytes.resize(archive.readAt(last.start, last.bytes));
}

const std::uint8_t* ArchiveBytes::at(std::uint64_t offset, std::size_t count,
                                     std::size_t readBytes) {
    if (count > sizeBytes || offset > sizeBytes - count) {
        return nullptr;
    }
    const auto holds = [&](const FileBlock& block) {
        return offset >= block.start && offset - block.start <= block.bytes.size() &&
               count <= block.bytes.size() - (offset - block.start) && !block.bytes.empty();
    };
    if (holds(last)) {
        return last.bytes.data() + (offset - last.start);
    }
    if (!holds(latest)) {
        latest.start = offset;
        latest.bytes.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max(count, readBytes), sizeBytes - offset)));
        latest.bytes.resize(archive.readAt(offset, latest.bytes));
        if (!holds(latest)) {
            return nullptr;
        }
    }
    return latest.bytes.data() + (offset - latest.start);
}

/// The count bytes from offset on as at() gives them, read a directory block at a time.
const std::uint8_t* blockAt(ArchiveBytes& archive, std::uint64_t offset, std::size_t count) {
    return archive.at(offset, count, zipBlockBytes);
}

std::uint64_t littleEndian(const std::uint8_t* bytes, std::size_t offset, std::size_t width) {
    return littleEndianUnsignedAt(std::span<const std::uint8_t>(bytes, offset + width), offset,
                                  width);
}

/// Where the central directory lies, as the end records give it.
struct DirectoryBounds {
    std::uint64_t entries = 0;
    std::uint64_t sizeBytes = 0;
    std::uint64_t statedOffset = 0;
    /// Where the directory ends: at the (ZIP64) end record.
    std::uint64_t endOffset = 0;
    /// False for a ZIP64 end record that is missing or gives more than one disk.
    bool sound = true;
};

/// The bounds that a ZIP64 end record gives, found through the locator in front of the end
/// record at endAt; none when there is no locator, unsound ones when the record is not sound.
std::optional<DirectoryBounds> zip64Bounds(ArchiveBytes& archive, std::uint64_t endAt) {
    if (endAt < zip64LocatorBytes) {
        return std::nullopt;
    }
    const std::uint8_t* locator = blockAt(archive, endAt - zip64LocatorBytes, zip64LocatorBytes);
    if (locator == nullptr || littleEndian(locator, 0, 4) != zip64LocatorSignature) {
        return std::nullopt;
    }
    // Bytes put in front of the archive move the record from where the locator says; then it
    // lies right in front of the locator.
    const std::uint64_t stated = littleEndian(locator, 8, 8);
    const std::uint64_t behind = endAt - zip64LocatorBytes;
    for (const std::uint64_t recordAt :
         {stated, behind >= zip64EndRecordBytes ? behind - zip64EndRecordBytes : stated}) {
        const std::uint8_t* record = blockAt(archive, recordAt, zip64EndRecordBytes);
        if (record == nullptr || littleEndian(record, 0, 4) != zip64EndSignature) {
            continue;
        }
        if (littleEndian(record, 16, 4) != 0 || littleEndian(record, 20, 4) != 0 ||
            littleEndian(record, 24, 8) != littleEndian(record, 32, 8)) {
            break;
        }
        return DirectoryBounds{littleEndian(record, 32, 8), littleEndian(record, 40, 8),
                               littleEndian(record, 48, 8), recordAt};
    }
    DirectoryBounds unsound;
    unsound.sound = false;
    return unsound;
}

/// The bounds that the end record at endAt gives, or none when the record is not sound: more
/// than one disk, or a directory that does not fit in front of it. The comment behind the
/// record is not looked at, so a cut one or bytes added behind it (an upload padded to whole
/// blocks) do no harm. Without a ZIP64 locator in front of it, a count of 0xFFFF entries is
/// the count: an archive of exactly 65,535 members needs no ZIP64 records, Python's zipfile
/// writes none for it and unzip reads it so; a directory's size or offset of all ones is
/// still a ZIP64 marker whose record is missing.
std::optional<DirectoryBounds> boundsAt(ArchiveBytes& archive, std::uint64_t endAt) {
    const std::uint8_t* record = blockAt(archive, endAt, endRecordBytes);
    if (record == nullptr) {
        return std::nullopt;
    }
    const std::uint64_t disk = littleEndian(record, 4, 2);
    const std::uint64_t directoryDisk = littleEndian(record, 6, 2);
    const std::uint64_t entriesHere = littleEndian(record, 8, 2);
    DirectoryBounds bounds{littleEndian(record, 10, 2), littleEndian(record, 12, 4),
                           littleEndian(record, 16, 4), endAt};
    const bool marked = bounds.sizeBytes == zip64Marker32 || bounds.statedOffset == zip64Marker32;
    if (std::optional<DirectoryBounds> wide = zip64Bounds(archive, endAt)) {
        bounds = *wide;
    } else if (marked || disk != 0 || directoryDisk != 0 || entriesHere != bounds.entries) {
        return std::nullopt;
    }
    if (!bounds.sound || bounds.sizeBytes > bounds.endOffset) {
        return std::nullopt;
    }
    return bounds;
}

/// The offset of the last end record signature that starts from lowest to highest, bytes
/// holding the file's bytes from start on.
std::optional<std::uint64_t> lastSignature(const std::vector<std::uint8_t>& bytes,
                                           std::uint64_t start, std::uint64_t lowest,
                                           std::uint64_t highest) {
    for (std::uint64_t at = highest + 1; at-- > lowest;) {
        const auto index = static_cast<std::size_t>(at - start);
        if (index + 4 <= bytes.size() && littleEndian(bytes.data(), index, 4) == endSignature) {
            return at;
        }
    }
    return std::nullopt;
}

/// The bounds of the end record nearest the file's end, which decides as it does for unzip;
/// none when there is none or it is not sound. It is looked for in the kept last block first;
/// only when none lies there are the bytes further back read, as far as a comment can reach.
std::optional<DirectoryBounds> findEndRecord(ArchiveBytes& archive) {
    const std::uint64_t size = archive.size();
    if (size < endRecordBytes) {
        return std::nullopt;
    }
    const std::uint64_t farthest =
        size - std::min<std::uint64_t>(size, endRecordBytes + maxCommentBytes);
    const FileBlock& last = archive.lastBlock();
    std::optional<std::uint64_t> endAt = lastSignature(
        last.bytes, last.start, std::max(last.start, farthest), size - endRecordBytes);
    if (!endAt && last.start > farthest) {
        // A signature may reach into the last block.
        const auto earlierBytes =
            static_cast<std::size_t>(std::min<std::uint64_t>(last.start + 3, size) - farthest);
        const std::uint8_t* earlier = blockAt(archive, farthest, earlierBytes);
        if (earlier == nullptr) {
            return std::nullopt;
        }
        endAt = lastSignature(std::vector<std::uint8_t>(earlier, earlier + earlierBytes), farthest,
                              farthest, last.start - 1);
    }
    return endAt ? boundsAt(archive, *endAt) : std::nullopt;
}

/// True when a central directory entry's host and external attributes make it a regular file
/// (or say nothing of its type).
bool isRegularEntry(std::uint16_t madeBy, std::uint32_t externalAttributes) {
    if ((madeBy >> 8) == unixHost) {
        const std::uint32_t type = (externalAttributes >> 16) & unixTypeMask;
        return type == 0 || type == unixRegularType;
    }
    return (externalAttributes & dosDirectoryAttribute) == 0;
}

/// The local header offset of a ZIP64 entry, from its extra field: the 64-bit values follow in
/// the order uncompressed size, compressed size, offset, each only where the header marks it.
std::optional<std::uint64_t> zip64LocalOffset(const std::uint8_t* extra, std::size_t extraBytes,
                                              bool sizeMarked, bool packedMarked) {
    std::size_t at = 0;
    while (at + 4 <= extraBytes) {
        const std::uint64_t id = littleEndian(extra, at, 2);
        const std::size_t fieldBytes = static_cast<std::size_t>(littleEndian(extra, at + 2, 2));
        at += 4;
        if (fieldBytes > extraBytes - at) {
            return std::nullopt;
        }
        if (id == zip64ExtraId) {
            const std::size_t offsetAt = (sizeMarked ? 8u : 0u) + (packedMarked ? 8u : 0u);
            if (offsetAt + 8 > fieldBytes) {
                return std::nullopt;
            }
            return littleEndian(extra, at + offsetAt, 8);
        }
        at += fieldBytes;
    }
    return std::nullopt;
}

/// The first top-level FILE_ID.DIZ that a ZIP archive's central directory lists: Found with the
/// member's name as the directory stores it and where its local header lies in the archive
/// (bytes put in front of the archive counted), in front of the central directory; Absent or
/// Damaged otherwise.
struct ZipDirectoryMember {
    DizRead read;
    std::uint64_t localHeaderOffset = 0;
};

ZipDirectoryMember damaged(std::string why) {
    return ZipDirectoryMember{dizDamaged(std::move(why)), 0};
}

ZipDirectoryMember absent() {
    return ZipDirectoryMember{dizAbsent(), 0};
}

/// Finds the end record of a ZIP archive (ZIP64 included) and walks its central directory, the
/// list that unzip and every DOS unzipper go by, to the first member named FILE_ID.DIZ at the
/// top level; its local header is read to check that it agrees. Reads the end of the archive,
/// the directory up to that member and the member's local header, nothing else. Damaged when
/// there is no sound end record or directory, when the member is encrypted, or when its local
/// header gives another name, method or encryption than the directory.
ZipDirectoryMember findZipDirectoryDiz(ArchiveBytes& archive) {
    const std::optional<DirectoryBounds> bounds = findEndRecord(archive);
    if (!bounds) {
        return damaged("no sound end record");
    }
    if (bounds->entries == 0) {
        return absent();
    }
    // Bytes put in front of the archive (a self-extractor, an advertisement) move everything
    // from where the records say; the directory then ends at the end record all the same.
    const std::uint64_t expected = bounds->endOffset - bounds->sizeBytes;
    const auto directoryAt = [&](std::uint64_t offset) {
        const std::uint8_t* signature = blockAt(archive, offset, 4);
        return signature != nullptr && littleEndian(signature, 0, 4) == centralSignature;
    };
    std::uint64_t start = bounds->statedOffset;
    if (!directoryAt(start)) {
        if (expected <= bounds->statedOffset || !directoryAt(expected)) {
            return damaged("no central directory where the end record puts it");
        }
        start = expected;
    }
    const std::uint64_t correction = start - std::min(start, bounds->statedOffset);

    std::uint64_t position = start;
    for (std::uint64_t entry = 0; entry < bounds->entries; ++entry) {
        const std::uint8_t* header = blockAt(archive, position, centralHeaderBytes);
        if (header == nullptr || littleEndian(header, 0, 4) != centralSignature) {
            return damaged("a damaged central directory entry");
        }
        const auto madeBy = static_cast<std::uint16_t>(littleEndian(header, 4, 2));
        const auto flags = static_cast<std::uint16_t>(littleEndian(header, 8, 2));
        const auto method = static_cast<std::uint16_t>(littleEndian(header, 10, 2));
        const bool packedMarked = littleEndian(header, 20, 4) == zip64Marker32;
        const bool sizeMarked = littleEndian(header, 24, 4) == zip64Marker32;
        const auto nameBytes = static_cast<std::size_t>(littleEndian(header, 28, 2));
        const auto extraBytes = static_cast<std::size_t>(littleEndian(header, 30, 2));
        const auto commentBytes = static_cast<std::size_t>(littleEndian(header, 32, 2));
        const auto externalAttributes = static_cast<std::uint32_t>(littleEndian(header, 38, 4));
        std::uint64_t localOffset = littleEndian(header, 42, 4);
        const std::uint64_t next =
            position + centralHeaderBytes + nameBytes + extraBytes + commentBytes;
        const std::uint8_t* name = next > bounds->endOffset
                                       ? nullptr
                                       : blockAt(archive, position + centralHeaderBytes, nameBytes);
        if (name == nullptr) {
            return damaged("a central directory entry beyond the directory");
        }
        const std::string_view nameView(reinterpret_cast<const char*>(name), nameBytes);
        if (!isTopLevelDizName(nameView)) {
            position = next;
            continue;
        }
        // The first member of that name decides. Its name is kept, as the bytes read next take
        // the place of the directory's.
        const std::string dizName(nameView);
        if (!isRegularEntry(madeBy, externalAttributes)) {
            return absent();
        }
        if ((flags & encryptedFlags) != 0) {
            return damaged("the member is encrypted");
        }
        if (localOffset == zip64Marker32) {
            const std::uint8_t* extra =
                blockAt(archive, position + centralHeaderBytes + nameBytes, extraBytes);
            const std::optional<std::uint64_t> wide =
                extra == nullptr ? std::nullopt
                                 : zip64LocalOffset(extra, extraBytes, sizeMarked, packedMarked);
            if (!wide) {
                return damaged("a ZIP64 member without its offset");
            }
            localOffset = *wide;
        }
        // The local header must lie in front of the directory and agree with it. The member's
        // data is read with it, as far as the directory's sizes tell, in the same read.
        const std::uint64_t localAt = localOffset + correction;
        const std::uint64_t packedBytes = packedMarked ? 0 : littleEndian(header, 20, 4);
        const auto memberBytes = static_cast<std::size_t>(std::min<std::uint64_t>(
            localHeaderBytes + nameBytes + extraBytes + localExtraAllowanceBytes + packedBytes,
            zipMemberReadBytes));
        const std::uint8_t* local =
            localAt < start ? archive.at(localAt, localHeaderBytes, memberBytes) : nullptr;
        if (local == nullptr || littleEndian(local, 0, 4) != localSignature ||
            littleEndian(local, 8, 2) != method ||
            (littleEndian(local, 6, 2) & encryptedFlags) != 0 ||
            littleEndian(local, 26, 2) != nameBytes) {
            return damaged("the local header disagrees with the central directory");
        }
        const std::uint8_t* localName = blockAt(archive, localAt + localHeaderBytes, nameBytes);
        if (localName == nullptr ||
            std::string_view(reinterpret_cast<const char*>(localName), nameBytes) != dizName) {
            return damaged("the local header disagrees with the central directory");
        }
        return ZipDirectoryMember{dizFound(dizName, {}), localAt};
    }
    return absent();
}

/// readZipDiz, with the member decoded in the program where decodePlainZipMember takes it
/// when ownDecoding is true, by libarchive always otherwise.
DizRead searchZip(ByteSource& archive, std::size_t limitBytes, bool ownDecoding) {
    // The central directory says which member is FILE_ID.DIZ, as it does for unzip and every
    // DOS unzipper; that member alone is then read, from its local header, so the data of other
    // members is never read.
    ArchiveBytes bytes(archive, zipTailBytes);
    ZipDirectoryMember diz = findZipDirectoryDiz(bytes);
    if (diz.read.outcome != DizOutcome::Found) {
        return std::move(diz.read);
    }
    // A plain member (the usual DIZ) is inflated by zlib from the bytes already read, without
    // libarchive's reader objects and buffers, which cost nearly as much as the inflating.
    const std::uint64_t localAt = diz.localHeaderOffset;
    const std::uint8_t* header = bytes.at(localAt, localHeaderBytes, localHeaderBytes);
    const std::uint64_t plainBytes =
        header == nullptr ? 0 : plainZipMemberBytes(std::span(header, localHeaderBytes));
    if (ownDecoding && plainBytes != 0 && plainBytes <= zipMemberReadBytes) {
        const auto wanted = static_cast<std::size_t>(plainBytes);
        if (const std::uint8_t* local = bytes.at(localAt, wanted, wanted)) {
            if (std::optional<DizRead> own = decodePlainZipMember(
                    std::span(local, wanted), diz.read.memberName, limitBytes)) {
                return std::move(*own);
            }
        }
    }
    // libarchive is handed the rest of the archive, as it looks beyond a data descriptor
    // behind the member's data.
    LibarchivePart part{localAt, bytes.size(), zipBlockBytes, {}};
    part.readBefore.push_back(bytes.takeLatestBlock());
    part.readBefore.push_back(bytes.takeLastBlock());
    return readDizWithLibarchive(archive, std::move(part), LibarchiveFormat::Zip,
                                 std::move(diz.read.memberName), limitBytes);
}

} // namespace

DizRead readZipDiz(ByteSource& archive, std::size_t limitBytes) {
    return searchZip(archive, limitBytes, true);
}

DizRead readZipDizThroughLibarchive(ByteSource& archive, std::size_t limitBytes) {
    return searchZip(archive, limitBytes, false);
}

std::vector<std::string> unzipCommand(const ToolArguments& arguments) {
    // -j drops any path, -o never asks; the name has no wildcard, so only that member matches,
    // and at the top level only. Options in the UNZIP variable come first: a second -d there
    // makes unzip refuse to run, and "---a--L--C" cancels text conversion, lower-casing and
    // case-blind matching.
    return {"unzip",
            "-o",
            "-j",
            "-qq",
            "---a--L--C",
            "-d",
            arguments.workDirectory,
            arguments.archive,
            arguments.member};
}

} // namespace vexlin
