#include "platform/posix/posix_mapped_bytes.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace vexlin {

namespace {

/// A file's bytes in an anonymous mapping of their own. A large one gets huge pages, so that
/// reading into it costs a few page faults rather than one per 4 KiB, and no byte of it is
/// cleared by the program before the read fills it.
class MappedFileBytes final : public FileBytes {
public:
    MappedFileBytes() = default;
    ~MappedFileBytes() override {
        if (base != nullptr) {
            munmap(base, capacity);
        }
    }
    MappedFileBytes(const MappedFileBytes&) = delete;
    MappedFileBytes& operator=(const MappedFileBytes&) = delete;

    std::string_view bytes() const override { return {static_cast<const char*>(base), filled}; }

    /// Reads fd to its end, starting with room for expectedBytes and one more; false when the
    /// memory cannot be had.
    bool readAll(int fd, std::size_t expectedBytes) {
        if (!makeRoom(expectedBytes + 1)) {
            return false;
        }
        for (;;) {
            if (filled == capacity && !makeRoom(2 * capacity)) {
                return false;
            }
            const ssize_t result = ::read(fd, static_cast<char*>(base) + filled, capacity - filled);
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result <= 0) {
                return true;
            }
            filled += static_cast<std::size_t>(result);
        }
    }

private:
    /// Grows the mapping to at least wantedBytes, keeping what it holds.
    bool makeRoom(std::size_t wantedBytes) {
        const std::size_t pageBytes = 4096;
        const std::size_t rounded =
            (std::max(wantedBytes, pageBytes) + pageBytes - 1) / pageBytes * pageBytes;
        void* grown = base == nullptr ? mmap(nullptr, rounded, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                      : mremap(base, capacity, rounded, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) {
            return false;
        }
        base = grown;
        capacity = rounded;
        if (capacity >= hugePageBytes) {
            // Only advice: without huge pages the reads work the same, with more faults.
            madvise(base, capacity, MADV_HUGEPAGE);
        }
        return true;
    }

    static constexpr std::size_t hugePageBytes = 2 * 1024 * 1024;

    void* base = nullptr;
    std::size_t capacity = 0;
    std::size_t filled = 0;
};

} // namespace

std::unique_ptr<FileBytes> readMappedBytes(int fd, std::size_t expectedBytes) {
    auto contents = std::make_unique<MappedFileBytes>();
    if (!contents->readAll(fd, expectedBytes)) {
        return nullptr;
    }
    return contents;
}

} // namespace vexlin
