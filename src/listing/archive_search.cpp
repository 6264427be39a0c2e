#include "listing/archive_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace vexlin {

namespace {

/// The block size in which libarchive reads the archive file.
constexpr std::size_t archiveBlockBytes = 64 * 1024;

/// libarchive's message when a member's method is not built in; other failures are damage.
constexpr std::string_view unsupportedMethodPrefix = "Unsupported ";

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

DizSearch withStatus(DizSearchStatus status, std::string memberName = {}) {
    DizSearch search;
    search.status = status;
    search.memberName = std::move(memberName);
    return search;
}

/// Reads the current member's data, at most limitBytes.
DizSearch readMemberData(archive* reader, std::string memberName, std::size_t limitBytes) {
    DizSearch search = withStatus(DizSearchStatus::Found, std::move(memberName));
    std::vector<char> block(archiveBlockBytes);
    while (search.data.size() < limitBytes) {
        const std::size_t wanted = std::min(block.size(), limitBytes - search.data.size());
        const la_ssize_t got = archive_read_data(reader, block.data(), wanted);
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
        search.data.append(block.data(), static_cast<std::size_t>(got));
    }
    return search;
}

// ARJ headers: "\x60\xEA", the basic header's size, the basic header, its CRC-32, then extended
// headers (each a size, the data and a CRC-32) up to a size of 0, then the member's packed data.
constexpr std::uint8_t arjIdFirst = 0x60;
constexpr std::uint8_t arjIdSecond = 0xEA;
constexpr std::size_t arjMaxBasicHeaderBytes = 2600;
constexpr std::size_t arjFirstHeaderSizeAt = 0;
constexpr std::size_t arjFlagsAt = 4;
constexpr std::size_t arjFileTypeAt = 6;
constexpr std::size_t arjPackedSizeAt = 12;
constexpr std::size_t arjFixedHeaderBytes = 30;
constexpr std::uint8_t arjGarbledFlag = 0x01;
constexpr std::uint8_t arjBinaryType = 0;
constexpr std::uint8_t arjTextType = 1;

std::uint32_t crc32Of(std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < entries.size(); ++n) {
            std::uint32_t value = n;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 1u) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            }
            entries[n] = value;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc = table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t littleEndianAt(std::span<const std::uint8_t> bytes, std::size_t offset,
                             std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | bytes[offset + i - 1];
    }
    return value;
}

/// Reads an ARJ archive through a file of 1-byte records, which can be positioned at any byte.
class ArjReader {
public:
    explicit ArjReader(RecordFile& source) : file(source) {}

    /// Reads count bytes at the current position; false when the file ends first.
    bool read(std::size_t count, std::vector<std::uint8_t>& bytes) {
        bytes.assign(count, 0);
        if (atFileEnd) {
            return count == 0;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (file.readNext(std::span<std::uint8_t>(&bytes[i], 1)) != 1) {
                return false;
            }
        }
        position += count;
        return true;
    }

    /// Moves forward by count bytes; false when that lies beyond the file's end.
    bool skip(std::uint64_t count) {
        position += count;
        const auto size = static_cast<std::uint64_t>(file.wholeRecordCount());
        // The end itself is no record to position at, and nothing more can be read there.
        if (position >= size) {
            atFileEnd = true;
            return position == size;
        }
        return file.seekRecord(static_cast<std::int64_t>(position));
    }

private:
    RecordFile& file;
    std::uint64_t position = 0;
    bool atFileEnd = false;
};

struct ArjHeader {
    /// False at the archive's end marker.
    bool present = false;
    std::vector<std::uint8_t> basic;
};

/// Reads the header at the current position and the extended headers behind it.
std::optional<ArjHeader> readArjHeader(ArjReader& reader) {
    std::vector<std::uint8_t> bytes;
    if (!reader.read(4, bytes) || bytes[0] != arjIdFirst || bytes[1] != arjIdSecond) {
        return std::nullopt;
    }
    const std::size_t basicBytes = littleEndianAt(bytes, 2, 2);
    ArjHeader header;
    if (basicBytes == 0) {
        return header;
    }
    if (basicBytes > arjMaxBasicHeaderBytes || basicBytes < arjFixedHeaderBytes ||
        !reader.read(basicBytes, header.basic) || !reader.read(4, bytes) ||
        littleEndianAt(bytes, 0, 4) != crc32Of(header.basic)) {
        return std::nullopt;
    }
    for (;;) {
        if (!reader.read(2, bytes)) {
            return std::nullopt;
        }
        const std::size_t extendedBytes = littleEndianAt(bytes, 0, 2);
        if (extendedBytes == 0) {
            break;
        }
        if (!reader.skip(extendedBytes + 4)) {
            return std::nullopt;
        }
    }
    header.present = true;
    return header;
}

/// The member name of a basic header: from the first header's end to the first NUL.
std::optional<std::string> arjMemberName(const std::vector<std::uint8_t>& basic) {
    const std::size_t start = basic[arjFirstHeaderSizeAt];
    if (start < arjFixedHeaderBytes || start >= basic.size()) {
        return std::nullopt;
    }
    std::string name;
    for (std::size_t i = start; i < basic.size(); ++i) {
        if (basic[i] == 0) {
            return name;
        }
        name += static_cast<char>(basic[i]);
    }
    return std::nullopt;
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

DizSearch searchReadableArchive(const std::string& archiveHostPath, ReadableFormat format,
                                std::size_t limitBytes) {
    const std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    if (!reader) {
        return withStatus(DizSearchStatus::Damaged);
    }
    // The seekable ZIP reader works from the central directory, so the data of other members is
    // never read; LHA members are skipped by their packed size.
    if (format == ReadableFormat::Zip) {
        archive_read_support_format_zip_seekable(reader.get());
    } else {
        archive_read_support_format_lha(reader.get());
    }
    if (archive_read_open_filename(reader.get(), archiveHostPath.c_str(), archiveBlockBytes) !=
        ARCHIVE_OK) {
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
        if (name == nullptr || !isTopLevelDizName(name)) {
            continue;
        }
        // Only the first member of that name counts; a link or a directory gives nothing.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_symlink(entry) != nullptr ||
            archive_entry_hardlink(entry) != nullptr) {
            return withStatus(DizSearchStatus::NotFound);
        }
        return readMemberData(reader.get(), name, limitBytes);
    }
}

DizSearch searchArjArchive(RecordFile& archive) {
    ArjReader reader(archive);
    // The main header describes the archive itself and is followed by no data.
    const std::optional<ArjHeader> mainHeader = readArjHeader(reader);
    if (!mainHeader || !mainHeader->present) {
        return withStatus(DizSearchStatus::Damaged);
    }
    for (;;) {
        const std::optional<ArjHeader> header = readArjHeader(reader);
        if (!header) {
            return withStatus(DizSearchStatus::Damaged);
        }
        if (!header->present) {
            return withStatus(DizSearchStatus::NotFound);
        }
        const std::optional<std::string> name = arjMemberName(header->basic);
        if (!name) {
            return withStatus(DizSearchStatus::Damaged);
        }
        if (isTopLevelDizName(*name)) {
            const std::uint8_t fileType = header->basic[arjFileTypeAt];
            const bool regular = fileType == arjBinaryType || fileType == arjTextType;
            const bool garbled = (header->basic[arjFlagsAt] & arjGarbledFlag) != 0;
            return withStatus(regular && !garbled ? DizSearchStatus::NeedsTool
                                                  : DizSearchStatus::NotFound,
                              *name);
        }
        if (!reader.skip(littleEndianAt(header->basic, arjPackedSizeAt, 4))) {
            return withStatus(DizSearchStatus::Damaged);
        }
    }
}

} // namespace vexlin
