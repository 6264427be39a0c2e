#ifndef VEXLIN_ARCHIVE_BYTE_SOURCE_H
#define VEXLIN_ARCHIVE_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vexlin {

/// Where an archive reader takes the archive's bytes from: its size and the bytes at an
/// offset, read where they lie, so that a reader reads no more of a large archive than it needs.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// The archive's size in bytes.
    virtual std::uint64_t sizeBytes() = 0;
    /// Reads up to buffer.size() bytes from offset; the number read, fewer only where the
    /// archive ends or a read fails.
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

/// An archive opened as a file of 1-byte records, read where it lies.
class RecordFileBytes final : public ByteSource {
public:
    explicit RecordFileBytes(RecordFile& archiveFile) : file(archiveFile) {}
    std::uint64_t sizeBytes() override;
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return file.readAt(offset, buffer);
    }

private:
    RecordFile& file;
};

/// An archive held in memory, which must outlive the source.
class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::span<const std::uint8_t> archiveBytes) : bytes(archiveBytes) {}
    explicit MemoryBytes(std::string_view archiveBytes)
        : bytes(reinterpret_cast<const std::uint8_t*>(archiveBytes.data()), archiveBytes.size()) {}
    std::uint64_t sizeBytes() override { return bytes.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

private:
    std::span<const std::uint8_t> bytes;
};

/// Bytes of an archive kept in memory: where they start in it, and as many as were read.
struct FileBlock {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
};

} // namespace vexlin

#endif
