#ifndef VEXLIN_ARCHIVE_ARJ_READER_H
#define VEXLIN_ARCHIVE_ARJ_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vexlin {

/// Where the ARJ reader takes an archive's bytes from.
class ArjSource {
public:
    virtual ~ArjSource() = default;
    /// The archive's size in bytes.
    virtual std::uint64_t sizeBytes() = 0;
    /// Reads up to buffer.size() bytes from offset; the number read, fewer only where the
    /// archive ends or a read fails.
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

/// An archive held in memory, which must outlive the source.
class MemoryArjSource final : public ArjSource {
public:
    explicit MemoryArjSource(std::span<const std::uint8_t> archiveBytes) : bytes(archiveBytes) {}
    std::uint64_t sizeBytes() override { return bytes.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

private:
    std::span<const std::uint8_t> bytes;
};

/// An archive opened as a record file of 1-byte records, read where it lies.
class RecordFileArjSource final : public ArjSource {
public:
    explicit RecordFileArjSource(RecordFile& archiveFile) : file(archiveFile) {}
    std::uint64_t sizeBytes() override;
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return file.readAt(offset, buffer);
    }

private:
    RecordFile& file;
};

/// What reading a member of an ARJ archive came to.
enum class ArjReadStatus {
    /// data holds the member's bytes, checked against its CRC-32 unless they were cut at the
    /// limit.
    Found,
    /// No member of the latest chapter has a wanted name, or the first that has is no file (a
    /// folder, a chapter or volume label, a special file).
    NotPresent,
    /// The member is packed with a method the reader does not decode; an outside tool may.
    Declined,
    /// The member or the archive cannot be read; problem says why.
    Unusable,
};

/// Why an archive or member is Unusable.
enum class ArjProblem {
    None,
    /// No main header is found, or a header has no ARJ id, a size out of range, a wrong CRC or
    /// a name without its end.
    DamagedHeader,
    /// The archive ends inside a header or inside a member's packed bytes, or before its end
    /// marker.
    Truncated,
    /// The member is garbled with a password.
    Garbled,
    /// The member is continued in the next volume or continues one from the last.
    OtherVolume,
    /// The packed bytes are no bit stream of their method, or do not hold the part of the data
    /// that is cut at the limit (which the CRC-32 cannot vouch for).
    DamagedData,
    /// The bytes decoded do not have the member's CRC-32.
    CrcMismatch,
};

/// The outcome of readArjMember.
struct ArjMemberRead {
    ArjReadStatus status = ArjReadStatus::NotPresent;
    ArjProblem problem = ArjProblem::None;
    /// The chosen member's name exactly as stored; empty when none was chosen.
    std::string memberName;
    /// The chosen member's packing method.
    std::uint8_t method = 0;
    /// The member's bytes when Found: all of them, or the first limitBytes; empty otherwise.
    std::string data;
    /// True when the main header flags the archive as secured: it carries an ARJ-SECURITY
    /// envelope, which arj checks before it extracts anything.
    bool secured = false;
};

/// Walks the headers of an ARJ archive by their stored sizes, from its main header, to the first
/// member whose stored name wanted accepts among the members that ARJ extracts by default: those
/// whose last chapter is not below the archive's latest chapter, which in an archive without
/// chapters are all. The main header is the first sound header (the id, a size in range, a
/// CRC-32 that checks) that starts within the first 16 MiB, as arj finds it behind a
/// self-extractor's code or other bytes in front.
///
/// The chosen member, a binary or text file, is its data as arj extracts it: a stored member's
/// packed bytes, a packed member's original size decoded (bits past its packed bytes reading as
/// zeros); whole data is checked against its CRC-32. Data longer than limitBytes is cut there,
/// unchecked, only when the packed bytes hold it by themselves: stored bytes of the size the
/// header gives, codes that end within the packed bytes; otherwise the member is Unusable
/// (DamagedData). Reads the bytes in front of the main header, if any, the headers up to that
/// member and its packed bytes, nothing of the other members' data; a secured archive is read
/// as any other.
ArjMemberRead readArjMember(ArjSource& archive, const std::function<bool(std::string_view)>& wanted,
                            std::size_t limitBytes);

} // namespace vexlin

#endif
