#include "archive/libarchive_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include <archive.h>
#include <archive_entry.h>

namespace vexlin {

namespace {

/// The most bytes of member data taken from libarchive at once.
constexpr std::size_t memberChunkBytes = 8 * 1024;

/// libarchive's message when a member's method is not built in; other failures are damage.
constexpr std::string_view unsupportedMethodPrefix = "Unsupported ";

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

/// What libarchive says went wrong, or otherwise the text given.
std::string failure(archive* reader, std::string_view otherwise) {
    const char* message = archive_error_string(reader);
    return std::string(message != nullptr && *message != '\0' ? std::string_view(message)
                                                              : otherwise);
}

/// Reads the current member's data, at most limitBytes.
DizRead readMemberData(archive* reader, std::string memberName, std::size_t limitBytes) {
    std::string data;
    std::array<char, memberChunkBytes> chunk{};
    while (data.size() < limitBytes) {
        const std::size_t wanted = std::min(chunk.size(), limitBytes - data.size());
        const la_ssize_t got = archive_read_data(reader, chunk.data(), wanted);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            const char* message = archive_error_string(reader);
            if (message != nullptr &&
                std::string_view(message).starts_with(unsupportedMethodPrefix)) {
                return dizNeedsTool(std::move(memberName));
            }
            return dizDamaged(failure(reader, "the member's data cannot be read"),
                              std::move(memberName));
        }
        data.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return dizFound(std::move(memberName), std::move(data));
}

/// Hands libarchive a part of an archive in blocks, as LibarchivePart describes it.
class LibarchiveInput {
public:
    LibarchiveInput(ByteSource& source, const LibarchivePart& part)
        : archive(source), startOffset(part.start),
          sizeBytes(part.end - std::min(part.start, part.end)), blockBytes(part.blockBytes) {}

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
                archive.readAt(startOffset + position, std::span(target.bytes).first(wanted));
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

    ByteSource& archive;
    std::uint64_t startOffset = 0;
    std::uint64_t sizeBytes = 0;
    std::size_t blockBytes = 0;
    std::uint64_t position = 0;
    Block first;
    Block latest;
};

la_ssize_t readInput(archive*, void* input, const void** block) {
    return static_cast<LibarchiveInput*>(input)->read(block);
}

la_int64_t seekInput(archive*, void* input, la_int64_t offset, int whence) {
    return static_cast<LibarchiveInput*>(input)->seek(offset, whence);
}

la_int64_t skipInput(archive*, void* input, la_int64_t request) {
    return static_cast<LibarchiveInput*>(input)->skip(request);
}

} // namespace

DizRead readDizWithLibarchive(ByteSource& archiveBytes, LibarchivePart part,
                              LibarchiveFormat format, const std::optional<std::string>& chosenName,
                              std::size_t limitBytes) {
    const std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    if (!reader) {
        return dizDamaged("libarchive cannot start a reader");
    }
    LibarchiveInput input(archiveBytes, part);
    for (FileBlock& block : part.readBefore) {
        input.keep(std::move(block));
    }
    if (format == LibarchiveFormat::Zip) {
        // Streamable, as the member is handed over from its local header on; it looks beyond
        // a data descriptor behind the member's data.
        archive_read_support_format_zip_streamable(reader.get());
    } else {
        // LHA members are skipped by their packed size.
        archive_read_support_format_lha(reader.get());
    }
    archive_read_set_read_callback(reader.get(), readInput);
    archive_read_set_seek_callback(reader.get(), seekInput);
    archive_read_set_skip_callback(reader.get(), skipInput);
    archive_read_set_callback_data(reader.get(), &input);
    if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
        return dizDamaged(failure(reader.get(), "libarchive cannot open the archive"));
    }
    for (;;) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader.get(), &entry);
        if (result == ARCHIVE_EOF) {
            return dizAbsent();
        }
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
            return dizDamaged(failure(reader.get(), "a member's header cannot be read"));
        }
        const char* name = archive_entry_pathname(entry);
        const bool dizName = name != nullptr && isTopLevelDizName(name);
        // The member chosen is the first one met; libarchive may still name it otherwise (a ZIP
        // member's Unicode path in its extra field), which then gives nothing.
        if (!dizName && !chosenName) {
            continue;
        }
        // Only the first member of that name counts; a link or a directory gives nothing.
        if (!dizName || archive_entry_filetype(entry) != AE_IFREG ||
            archive_entry_symlink(entry) != nullptr || archive_entry_hardlink(entry) != nullptr) {
            return dizAbsent();
        }
        return readMemberData(reader.get(), chosenName ? *chosenName : std::string(name),
                              limitBytes);
    }
}

} // namespace vexlin
