#include "platform/posix/posix_record_file.h"

#include <algorithm>
#include <span>
#include <unistd.h>
#include <vector>

#include "platform/posix/posix_file_io.h"

namespace vexlin {

namespace {

/// The span of a record file that one read brings in.
constexpr std::size_t recordWindowBytes = 64 * 1024;

/// A record file read with pread from a descriptor it owns. Records are read through a window
/// of recordWindowBytes, so reading a file record by record costs one read per window. The
/// records are those of the file's size at open; a read that brings fewer bytes than the file
/// had there means that the file has become shorter since (a BBS deleting a record while the
/// run goes), and the file ends at that record: it is not read, and no position moves past
/// bytes that were not read.
class PosixRecordFile final : public RecordFile {
public:
    PosixRecordFile(int openFd, std::size_t recordSize, std::uint64_t fileBytes)
        : fd(openFd), recordBytes(recordSize), sizeBytes(fileBytes) {}
    ~PosixRecordFile() override { close(fd); }
    PosixRecordFile(const PosixRecordFile&) = delete;
    PosixRecordFile& operator=(const PosixRecordFile&) = delete;

    std::size_t readNext(std::span<std::uint8_t> buffer) override {
        const std::size_t wanted = bytesAtOpen(buffer.size());
        if (wanted == 0) {
            std::fill(buffer.begin(), buffer.end(), 0);
            return 0;
        }
        if (!windowHolds(wanted)) {
            return 0;
        }
        const std::size_t offset = static_cast<std::size_t>(position - windowStart);
        // A record that was short at open and has been completed since is taken whole.
        const std::size_t got = std::min(buffer.size(), windowFilled - offset);
        std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(offset), got, buffer.begin());
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
        position += got;
        return got;
    }

    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return preadFully(fd, offset, buffer);
    }

    bool seekRecord(std::int64_t index) override {
        if (index < 0 || static_cast<std::uint64_t>(index) >= sizeBytes / recordBytes) {
            return false;
        }
        // index is below size / recordBytes, so the product stays below the size.
        position = static_cast<std::uint64_t>(index) * recordBytes;
        return true;
    }

    bool atEnd() override {
        // The next record is read here already, so that a record the file no longer holds
        // whole is never handed to the caller's loop.
        const std::size_t wanted = bytesAtOpen(static_cast<std::size_t>(recordBytes));
        return wanted == 0 || !windowHolds(wanted);
    }

    std::int64_t wholeRecordCount() override {
        return static_cast<std::int64_t>(sizeBytes / recordBytes);
    }

private:
    /// The bytes of a record of recordSize at the current position that the file held at open
    /// (or up to where it was last found to end): a whole record, a short last part, or 0.
    std::size_t bytesAtOpen(std::size_t recordSize) const {
        if (position >= sizeBytes) {
            return 0;
        }
        return static_cast<std::size_t>(std::min<std::uint64_t>(recordSize, sizeBytes - position));
    }

    /// Makes the window hold wanted bytes from the current position, reading it anew there
    /// when it does not. False when the file no longer has them: it then ends at the current
    /// position.
    bool windowHolds(std::size_t wanted) {
        if (position >= windowStart && position - windowStart + wanted <= windowFilled) {
            return true;
        }
        window.resize(std::max(recordWindowBytes, wanted));
        windowStart = position;
        windowFilled = preadFully(fd, position, window);
        if (windowFilled < wanted) {
            sizeBytes = position;
            return false;
        }
        return true;
    }

    int fd = -1;
    // Unsigned 64-bit throughout: no record size or index can overflow the arithmetic.
    std::uint64_t recordBytes = 1;
    std::uint64_t sizeBytes = 0;
    std::uint64_t position = 0;
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;
    std::size_t windowFilled = 0;
};

} // namespace

std::unique_ptr<RecordFile> makeRecordFile(int fd, std::size_t recordSize,
                                           std::uint64_t fileBytes) {
    return std::make_unique<PosixRecordFile>(fd, recordSize, fileBytes);
}

} // namespace vexlin
