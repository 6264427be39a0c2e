/*
 * Sizes an archive file and copies byte ranges from one in memory.
 */
#include "archive/byte_source.h"

#include <algorithm>

namespace vexlin {

std::uint64_t RecordFileBytes::sizeBytes() {
    // Unclamped, a negative count would cast to a huge size.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(file.wholeRecordCount(), 0));
}

std::size_t MemoryBytes::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (offset >= bytes.size()) {
        return 0;
    }
    // The check above keeps this subtraction from wrapping; offset 90 of 100 leaves 10.
    const std::size_t count =
        std::min(buffer.size(), bytes.size() - static_cast<std::size_t>(offset));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
    return count;
}

} // namespace vexlin
