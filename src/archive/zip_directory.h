#ifndef VEXLIN_ARCHIVE_ZIP_DIRECTORY_H
#define VEXLIN_ARCHIVE_ZIP_DIRECTORY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace vexlin {

/// Bytes of a file kept in memory: where they start in the file, and as many as were read.
struct FileBlock {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
};

/// Byte access to an archive opened as a file of 1-byte records, a block at a time. The file's
/// last block is read first and kept, as a ZIP archive's end record, its central directory and
/// often its last member lie in it; other bytes are read a block at a time where they are asked
/// for, and the latest such block is kept too.
class ArchiveBytes {
public:
    ArchiveBytes(RecordFile& source, std::size_t blockSize);

    /// The file's size in bytes.
    std::uint64_t size() const { return sizeBytes; }
    /// The count bytes from offset on, valid until the next call; null when the file ends first.
    const std::uint8_t* at(std::uint64_t offset, std::size_t count);
    /// The file's last block.
    const FileBlock& lastBlock() const { return last; }
    /// The latest other block read; empty when none was.
    const FileBlock& latestBlock() const { return latest; }
    /// Hands the last block over without a copy; this object reads it again if asked for it.
    FileBlock takeLastBlock() { return std::exchange(last, FileBlock{}); }
    /// Hands the latest other block over without a copy, as takeLastBlock() does.
    FileBlock takeLatestBlock() { return std::exchange(latest, FileBlock{}); }

private:
    RecordFile& file;
    std::uint64_t sizeBytes = 0;
    std::size_t blockBytes = 0;
    FileBlock last;
    FileBlock latest;
};

/// What a ZIP archive's central directory says of its FILE_ID.DIZ.
enum class ZipDirectoryStatus {
    /// The member is a regular file whose local header agrees with the directory.
    Found,
    /// The directory names no member FILE_ID.DIZ at the top level, or the first it names so is
    /// no regular file.
    NotFound,
    /// No sound end record or directory, or the member is encrypted, or its local header gives
    /// another name, method or encryption than the directory.
    Damaged,
};

/// The first top-level FILE_ID.DIZ that a ZIP archive's central directory lists.
struct ZipDirectoryMember {
    ZipDirectoryStatus status = ZipDirectoryStatus::NotFound;
    /// The member's name as the directory stores it.
    std::string name;
    /// Where its local header lies in the file (bytes put in front of the archive counted), in
    /// front of the central directory.
    std::uint64_t localHeaderOffset = 0;
};

/// Finds the end record of a ZIP archive (ZIP64 included) and walks its central directory, the
/// list that unzip and every DOS unzipper go by, to the first member named FILE_ID.DIZ at the
/// top level; its local header is read to check that it agrees. Reads the end of the file, the
/// directory up to that member and the member's local header, nothing else.
ZipDirectoryMember findZipDirectoryDiz(ArchiveBytes& archive);

} // namespace vexlin

#endif
