#ifndef VEXLIN_TESTS_ARCHIVE_COUNTING_BYTES_H
#define VEXLIN_TESTS_ARCHIVE_COUNTING_BYTES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "archive/byte_source.h"

namespace vexlin::test_archives {

/// An archive held in memory that counts the reads made of it and the bytes they gave, so that
/// a test sees how much of an archive a reader takes.
class CountingBytes final : public ByteSource {
public:
    explicit CountingBytes(std::string archive) : content(std::move(archive)), memory(content) {}
    CountingBytes(const CountingBytes&) = delete;
    CountingBytes& operator=(const CountingBytes&) = delete;

    std::uint64_t sizeBytes() override { return memory.sizeBytes(); }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        ++reads;
        const std::size_t got = memory.readAt(offset, buffer);
        bytesRead += got;
        return got;
    }

    int reads = 0;
    std::uint64_t bytesRead = 0;

private:
    std::string content;
    MemoryBytes memory;
};

} // namespace vexlin::test_archives

#endif
