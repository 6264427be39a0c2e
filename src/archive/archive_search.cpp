#include "archive/archive_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "archive/zip_directory.h"
#include "text/ascii_case.h"

namespace vexlin {

namespace {

/// The blocks in which a ZIP archive is read: its last block (the end record, the central
/// directory and often the last member), then the one member's local header and data, so a
/// small archive is read in one block and a larger one mostly in two.
constexpr std::size_t zipBlockBytes = 16 * 1024;

/// The blocks in which libarchive is handed an LHA archive: one header and a little data each,
/// as the data of other members is skipped.
constexpr std::size_t lhaBlockBytes = 4 * 1024;

/// The most bytes of member data taken from libarchive at once.
constexpr std::size_t memberChunkBytes = 8 * 1024;

/// libarchive's message when a member's method is not built in; other failures are damage.
constexpr std::string_view unsupportedMethodPrefix = "Unsupported ";

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

DizSearch withStatus(DizSearchStatus status, std::string memberName = {}) {
    DizSearch search;
    search.status = status;
    search.memberName = std::move(memberName);
    return search;
}

/// Reads the current member's data, at most limitBytes.
DizSearch readMemberData(archive* reader, std::string memberName, std::size_t limitBytes) {
    DizSearch search = withStatus(DizSearchStatus::Found, std::move(memberName));
    std::array<char, memberChunkBytes> chunk{};
    while (search.data.size() < limitBytes) {
        const std::size_t wanted = std::min(chunk.size(), limitBytes - search.data.size());
        const la_ssize_t got = archive_read_data(reader, chunk.data(), wanted);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            const char* message = archive_error_string(reader);
            const bool unsupported = message != nullptr &&
                                     std::string_view(message).starts_with(unsupportedMethodPrefix);
            return withStatus(unsupported ? DizSearchStatus::NeedsTool : DizSearchStatus::Damaged,
                              std::move(search.memberName));
        }
        search.data.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return search;
}

/// Hands libarchive a part of an archive opened as a file of 1-byte records, in blocks: the bytes
/// from a start offset to an end offset, which libarchive sees as the whole file. The first
/// block of the part and the latest one are kept, so going back to them reads nothing again.
/// Seeks and skips work as on a file: past the end is allowed and reads nothing.
class ArchiveSource {
public:
    ArchiveSource(RecordFile& source, std::size_t blockSize, std::uint64_t start, std::uint64_t end)
        : file(source), startOffset(start), sizeBytes(end - std::min(start, end)),
          blockBytes(blockSize) {}

    /// Takes the bytes of a block read before, as far as they lie in the part, as a block read;
    /// the block's bytes are moved, not copied.
    void keep(FileBlock&& block) {
        const std::uint64_t blockEnd = block.start + block.bytes.size();
        const std::uint64_t from = std::max(block.start, startOffset);
        const std::uint64_t to = std::min(blockEnd, startOffset + sizeBytes);
        if (from >= to) {
            return;
        }
        Block& target = from == startOffset ? first : latest;
        target.start = from - startOffset;
        target.skipped = static_cast<std::size_t>(from - block.start);
        target.filled = static_cast<std::size_t>(to - from);
        target.bytes = std::move(block.bytes);
    }

    /// Points block at the bytes from the current position on; their number, 0 at the end.
    la_ssize_t read(const void** block) {
        const Block* held = holding(first) ? &first : holding(latest) ? &latest : nullptr;
        if (held == nullptr) {
            Block& target = position == 0 ? first : latest;
            target.bytes.resize(blockBytes);
            target.start = position;
            target.skipped = 0;
            const std::uint64_t left = sizeBytes - std::min(position, sizeBytes);
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, target.bytes.size()));
            target.filled =
                file.readAt(startOffset + position, std::span(target.bytes).first(wanted));
            held = &target;
            if (target.filled == 0) {
                *block = nullptr;
                return 0;
            }
        }
        const auto offset = static_cast<std::size_t>(position - held->start);
        *block = held->bytes.data() + held->skipped + offset;
        const std::size_t available = held->filled - offset;
        position += available;
        return static_cast<la_ssize_t>(available);
    }

    /// Moves to offset from whence (SEEK_SET, SEEK_CUR or SEEK_END); the new position, or
    /// ARCHIVE_FATAL for one before the start.
    la_int64_t seek(la_int64_t offset, int whence) {
        const la_int64_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? static_cast<la_int64_t>(position)
                                                     : static_cast<la_int64_t>(sizeBytes);
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
            return ARCHIVE_FATAL;
        }
        if (offset < -base) {
            return ARCHIVE_FATAL;
        }
        position = static_cast<std::uint64_t>(base + offset);
        return static_cast<la_int64_t>(position);
    }

    /// Moves forward by request bytes; the number skipped, which is all of them.
    la_int64_t skip(la_int64_t request) {
        position += static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0));
        return request;
    }

private:
    /// The part's bytes from start on, filled of them, held from bytes[skipped] on.
    struct Block {
        std::uint64_t start = 0;
        std::vector<std::uint8_t> bytes;
        std::size_t skipped = 0;
        std::size_t filled = 0;
    };

    bool holding(const Block& block) const {
        return position >= block.start && position - block.start < block.filled;
    }

    RecordFile& file;
    std::uint64_t startOffset = 0;
    std::uint64_t sizeBytes = 0;
    std::size_t blockBytes = 0;
    std::uint64_t position = 0;
    Block first;
    Block latest;
};

la_ssize_t readSource(archive*, void* source, const void** block) {
    return static_cast<ArchiveSource*>(source)->read(block);
}

la_int64_t seekSource(archive*, void* source, la_int64_t offset, int whence) {
    return static_cast<ArchiveSource*>(source)->seek(offset, whence);
}

la_int64_t skipSource(archive*, void* source, la_int64_t request) {
    return static_cast<ArchiveSource*>(source)->skip(request);
}

} // namespace

bool isTopLevelDizName(std::string_view memberName) {
    constexpr std::string_view dizName = "FILE_ID.DIZ";
    if (memberName.size() != dizName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < dizName.size(); ++i) {
        if (asciiUpper(memberName[i]) != dizName[i]) {
            return false;
        }
    }
    return true;
}

DizSearch searchReadableArchive(RecordFile& archiveFile, ReadableFormat format,
                                std::size_t limitBytes) {
    const std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    if (!reader) {
        return withStatus(DizSearchStatus::Damaged);
    }
    std::optional<ArchiveSource> source;
    std::string directoryName;
    if (format == ReadableFormat::Zip) {
        // The central directory says which member is FILE_ID.DIZ, as it does for unzip and
        // every DOS unzipper; libarchive then reads that member alone, from its local header,
        // so the data of other members is never read. It is handed the rest of the file, as
        // it looks beyond a data descriptor behind the member's data.
        ArchiveBytes bytes(archiveFile, zipBlockBytes);
        const ZipDirectoryMember diz = findZipDirectoryDiz(bytes);
        if (diz.status != ZipDirectoryStatus::Found) {
            return withStatus(diz.status == ZipDirectoryStatus::NotFound
                                  ? DizSearchStatus::NotFound
                                  : DizSearchStatus::Damaged);
        }
        directoryName = diz.name;
        source.emplace(archiveFile, zipBlockBytes, diz.localHeaderOffset, bytes.size());
        source->keep(bytes.takeLatestBlock());
        source->keep(bytes.takeLastBlock());
        archive_read_support_format_zip_streamable(reader.get());
    } else {
        // LHA members are skipped by their packed size.
        source.emplace(
            archiveFile, lhaBlockBytes, 0,
            static_cast<std::uint64_t>(std::max<std::int64_t>(archiveFile.wholeRecordCount(), 0)));
        archive_read_support_format_lha(reader.get());
    }
    archive_read_set_read_callback(reader.get(), readSource);
    archive_read_set_seek_callback(reader.get(), seekSource);
    archive_read_set_skip_callback(reader.get(), skipSource);
    archive_read_set_callback_data(reader.get(), &*source);
    if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
        return withStatus(DizSearchStatus::Damaged);
    }
    for (;;) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader.get(), &entry);
        if (result == ARCHIVE_EOF) {
            return withStatus(DizSearchStatus::NotFound);
        }
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
            return withStatus(DizSearchStatus::Damaged);
        }
        const char* name = archive_entry_pathname(entry);
        const bool dizName = name != nullptr && isTopLevelDizName(name);
        // In a ZIP archive the member read is the one the directory names; libarchive may still
        // name it otherwise (from a Unicode path in its extra field).
        if (!dizName && format == ReadableFormat::Lha) {
            continue;
        }
        // Only the first member of that name counts; a link or a directory gives nothing.
        if (!dizName || archive_entry_filetype(entry) != AE_IFREG ||
            archive_entry_symlink(entry) != nullptr || archive_entry_hardlink(entry) != nullptr) {
            return withStatus(DizSearchStatus::NotFound);
        }
        return readMemberData(reader.get(), format == ReadableFormat::Zip ? directoryName : name,
                              limitBytes);
    }
}

} // namespace vexlin
