#ifndef VEXLIN_TESTS_LISTING_ARCHIVE_BUILDERS_H
#define VEXLIN_TESTS_LISTING_ARCHIVE_BUILDERS_H

// Archives built byte by byte (stored members, or LArc literals), so that each test knows exactly
// what an archive holds, and helpers for the installed archivers and the shared corpus.

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlin::test_archives {

/// CRC-32 as ZIP and ARJ archives carry it.
inline std::uint32_t crc32Of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

/// Appends value as a little-endian number of widthBytes bytes.
inline void putLittleEndian(std::string& out, std::uint32_t value, int widthBytes) {
    for (int i = 0; i < widthBytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}

/// The little-endian number of widthBytes bytes at offset.
inline std::uint32_t littleEndianAt(std::string_view bytes, std::size_t offset, int widthBytes) {
    std::uint32_t value = 0;
    for (int i = widthBytes - 1; i >= 0; --i) {
        value =
            (value << 8) | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

/// A member's name and data, for an archive of either kind.
struct NamedData {
    std::string name;
    std::string data;
};

/// A member with a name and data, stored.
inline NamedData member(std::string name, std::string data) {
    return NamedData{std::move(name), std::move(data)};
}

/// One member of a ZIP archive; stored (method 0) unless packed data is given.
struct ZipMember {
    ZipMember() = default;
    ZipMember(const NamedData& named) : name(named.name), data(named.data) {}
    std::string name;
    std::string data;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    /// The packed bytes and the unpacked size and CRC, for a member copied from another archive.
    std::optional<std::string> packed;
    std::uint32_t unpackedSize = 0;
    std::uint32_t crc = 0;
    /// Unix mode in the high half of the external attributes (0: a DOS-made member).
    std::uint32_t unixMode = 0;
    /// What the central directory says where it differs from the local header.
    std::optional<std::string> centralName;
    std::optional<std::uint16_t> centralFlags;
    std::optional<std::uint16_t> centralMethod;
    /// The extra field of the local header (the central directory's stays empty).
    std::string localExtra;
};

/// How a ZIP archive is laid out beyond its members.
struct ZipLayout {
    /// The order of the members in the central directory (indexes; empty: the members' order).
    std::vector<std::size_t> centralOrder;
    /// The archive comment behind the end record.
    std::string comment;
};

/// A ZIP archive of the members, their data in order.
inline std::string zipArchive(const std::vector<ZipMember>& members, const ZipLayout& layout = {}) {
    std::string out;
    std::vector<std::string> centralEntries;
    for (const ZipMember& member : members) {
        const std::string packed = member.packed.value_or(member.data);
        const std::uint32_t crc = member.packed ? member.crc : crc32Of(member.data);
        const std::uint32_t size =
            member.packed ? member.unpackedSize : static_cast<std::uint32_t>(member.data.size());
        const std::uint32_t localOffset = static_cast<std::uint32_t>(out.size());
        // The fields that the local header and the central directory share.
        const auto common = [&](std::uint16_t flags, std::uint16_t method, const std::string& name,
                                std::size_t extraBytes) {
            std::string fields;
            putLittleEndian(fields, 20, 2); // version needed
            putLittleEndian(fields, flags, 2);
            putLittleEndian(fields, method, 2);
            putLittleEndian(fields, 0x6000, 2); // time
            putLittleEndian(fields, 0x1ACF, 2); // date 1993-06-15
            putLittleEndian(fields, crc, 4);
            putLittleEndian(fields, static_cast<std::uint32_t>(packed.size()), 4);
            putLittleEndian(fields, size, 4);
            putLittleEndian(fields, static_cast<std::uint32_t>(name.size()), 2);
            putLittleEndian(fields, static_cast<std::uint32_t>(extraBytes), 2);
            return fields;
        };
        out += "PK\x03\x04" +
               common(member.flags, member.method, member.name, member.localExtra.size()) +
               member.name + member.localExtra + packed;
        const std::string centralName = member.centralName.value_or(member.name);
        std::string& central = centralEntries.emplace_back("PK\x01\x02");
        putLittleEndian(central, member.unixMode != 0 ? 0x0314 : 0x0014, 2); // made by
        central += common(member.centralFlags.value_or(member.flags),
                          member.centralMethod.value_or(member.method), centralName, 0);
        putLittleEndian(central, 0, 2); // comment
        putLittleEndian(central, 0, 2); // disk
        putLittleEndian(central, 0, 2); // internal attributes
        putLittleEndian(central, member.unixMode << 16 | (member.unixMode == 0 ? 0x20 : 0), 4);
        putLittleEndian(central, localOffset, 4);
        central += centralName;
    }
    std::vector<std::size_t> order = layout.centralOrder;
    if (order.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            order.push_back(i);
        }
    }
    std::string central;
    for (const std::size_t index : order) {
        central += centralEntries.at(index);
    }
    const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    out += "PK\x05\x06";
    putLittleEndian(out, 0, 2);
    putLittleEndian(out, 0, 2);
    putLittleEndian(out, static_cast<std::uint32_t>(order.size()), 2);
    putLittleEndian(out, static_cast<std::uint32_t>(order.size()), 2);
    putLittleEndian(out, static_cast<std::uint32_t>(central.size()), 4);
    putLittleEndian(out, centralOffset, 4);
    putLittleEndian(out, static_cast<std::uint32_t>(layout.comment.size()), 2);
    return out + layout.comment;
}

/// The first member of a ZIP archive with its packed data, method and flags, renamed.
inline ZipMember copiedZipMember(const std::string& archive, std::string newName) {
    const std::size_t end = archive.rfind("PK\x05\x06");
    const std::size_t centralAt = littleEndianAt(archive, end + 16, 4);
    const std::size_t localAt = littleEndianAt(archive, centralAt + 42, 4);
    ZipMember member;
    member.name = std::move(newName);
    member.flags = static_cast<std::uint16_t>(littleEndianAt(archive, centralAt + 8, 2));
    member.method = static_cast<std::uint16_t>(littleEndianAt(archive, centralAt + 10, 2));
    member.crc = littleEndianAt(archive, centralAt + 16, 4);
    const std::size_t packedSize = littleEndianAt(archive, centralAt + 20, 4);
    member.unpackedSize = littleEndianAt(archive, centralAt + 24, 4);
    const std::size_t dataAt = localAt + 30 + littleEndianAt(archive, localAt + 26, 2) +
                               littleEndianAt(archive, localAt + 28, 2);
    member.packed = archive.substr(dataAt, packedSize);
    return member;
}

/// A ZIP member deflated (method 8) by zlib at its best compression, as a raw deflate stream.
inline ZipMember deflatedZipMember(const NamedData& named) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&stream, static_cast<uLong>(named.data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(named.data.data()));
    stream.avail_in = static_cast<uInt>(named.data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    ZipMember member{named};
    member.method = 8;
    member.packed = std::move(packed);
    member.unpackedSize = static_cast<std::uint32_t>(named.data.size());
    member.crc = crc32Of(named.data);
    return member;
}

/// A stored ZIP member with a Unix mode (a link, a folder, a read-only file).
inline ZipMember zipFile(std::string name, std::string data, std::uint32_t unixMode) {
    ZipMember member{NamedData{std::move(name), std::move(data)}};
    member.unixMode = unixMode;
    return member;
}

/// One member of an ARJ archive, stored (method 0) unless another method is given.
struct ArjMember {
    ArjMember(const NamedData& named, std::uint8_t type = 0, std::uint8_t headerFlags = 0)
        : name(named.name), data(named.data), fileType(type), flags(headerFlags) {}
    std::string name;
    std::string data;
    std::uint8_t fileType = 0; ///< 0 binary, 1 text, 3 directory, 6 Unix special file
    std::uint8_t flags = 0;    ///< 1: garbled (password)
    /// The method in the header; the data is written as it is, so for any method but 0 it
    /// decodes to nothing sound.
    std::uint8_t method = 0;
};

/// A stored ARJ member of another file type or with header flags.
inline ArjMember arjFile(std::string name, std::string data, std::uint8_t fileType,
                         std::uint8_t flags = 0) {
    return ArjMember(NamedData{std::move(name), std::move(data)}, fileType, flags);
}

/// The method number past ARJ's methods 0 to 4, which the in-process reader declines and hands
/// to the arj tool.
inline constexpr std::uint8_t arjToolMethod = 5;

/// An ARJ member that only the arj tool is asked for: its header names a method the in-process
/// reader does not decode.
inline ArjMember arjForTool(const NamedData& named, std::uint8_t fileType = 0,
                            std::uint8_t flags = 0) {
    ArjMember member(named, fileType, flags);
    member.method = arjToolMethod;
    return member;
}

/// One ARJ header (a member, or with file type 2 the archive's main header) and its data.
inline std::string arjHeader(const std::string& name, std::uint8_t fileType, std::uint8_t flags,
                             const std::string& data, std::uint8_t method = 0) {
    std::string basic;
    basic += static_cast<char>(30); // first header size
    basic += static_cast<char>(11); // archiver version
    basic += static_cast<char>(1);  // least version to extract
    basic += static_cast<char>(2);  // host: Unix
    basic += static_cast<char>(flags);
    basic += static_cast<char>(method);
    basic += static_cast<char>(fileType);
    basic += static_cast<char>(0);
    putLittleEndian(basic, 0x5A2A0A10, 4);
    putLittleEndian(basic, static_cast<std::uint32_t>(data.size()), 4);
    putLittleEndian(basic, static_cast<std::uint32_t>(data.size()), 4);
    putLittleEndian(basic, crc32Of(data), 4);
    putLittleEndian(basic, 0, 2);                          // position of the name within the path
    putLittleEndian(basic, fileType == 2 ? 0 : 0x81A4, 2); // access mode
    putLittleEndian(basic, 0, 2);                          // chapters
    basic += name;
    basic += '\0';
    basic += '\0'; // comment
    std::string header = "\x60\xEA";
    putLittleEndian(header, static_cast<std::uint32_t>(basic.size()), 2);
    header += basic;
    putLittleEndian(header, crc32Of(basic), 4);
    putLittleEndian(header, 0, 2); // no extended header
    return header + data;
}

/// An ARJ archive of the members, in order, whose main header has the given flags (0x40: secured).
inline std::string arjArchive(const std::vector<ArjMember>& members, std::uint8_t mainFlags = 0) {
    std::string out = arjHeader("TEST.ARJ", 2, mainFlags, "");
    for (const ArjMember& member : members) {
        out += arjHeader(member.name, member.fileType, member.flags, member.data, member.method);
    }
    return out + std::string("\x60\xEA\x00\x00", 4);
}

/// CRC-16 as LHA archives carry it (reflected polynomial 0xA001, start 0).
inline std::uint16_t crc16Of(std::string_view bytes) {
    std::uint16_t crc = 0;
    for (const char c : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ static_cast<std::uint8_t>(c));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 1u) != 0 ? 0xA001u ^ (crc >> 1) : crc >> 1);
        }
    }
    return crc;
}

/// The LHA methods the tests write: stored, and LArc's LZSS with literals only (which libarchive
/// does not decode).
enum class LhaMethod { Stored, LarcLiterals };

/// One member of a level-0 LHA archive.
struct LhaMember {
    std::string name;
    std::string data;
    LhaMethod method = LhaMethod::Stored;
    bool wrongCrc = false;
};

/// A level-0 LHA archive of the members, in order.
inline std::string lhaArchive(const std::vector<LhaMember>& members) {
    std::string out;
    for (const LhaMember& member : members) {
        std::string packed;
        if (member.method == LhaMethod::Stored) {
            packed = member.data;
        } else {
            // Each flag byte of all ones announces eight literal bytes.
            for (std::size_t at = 0; at < member.data.size(); at += 8) {
                packed += '\xFF';
                packed += member.data.substr(at, 8);
            }
        }
        std::string body = member.method == LhaMethod::Stored ? "-lh0-" : "-lz5-";
        putLittleEndian(body, static_cast<std::uint32_t>(packed.size()), 4);
        putLittleEndian(body, static_cast<std::uint32_t>(member.data.size()), 4);
        putLittleEndian(body, 0x1ACF6000, 4); // DOS date and time
        body += '\x20';                       // attribute: archive
        body += '\0';                         // header level 0
        body += static_cast<char>(member.name.size());
        body += member.name;
        putLittleEndian(
            body, static_cast<std::uint16_t>(crc16Of(member.data) ^ (member.wrongCrc ? 1 : 0)), 2);
        int sum = 0;
        for (const char c : body) {
            sum += static_cast<std::uint8_t>(c);
        }
        out += static_cast<char>(body.size());
        out += static_cast<char>(sum & 0xFF);
        out += body + packed;
    }
    return out + std::string(1, '\0');
}

/// The path of an installed program, found through PATH; none when it is not installed.
inline std::optional<std::string> installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string candidate = std::string(rest.substr(0, colon)) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return std::nullopt;
}

/// The folder of the shared corpus of real archives: VEXLIN_CORPUS_DIR of the environment when
/// it is set, else the one beside the source tree. A user's clone has none.
inline std::string corpusFolder() {
    const char* folder = std::getenv("VEXLIN_CORPUS_DIR");
    return folder != nullptr && folder[0] != '\0' ? folder : VEXLIN_CORPUS_DIR;
}

/// The path of a file of the shared corpus.
inline std::string corpusFile(const std::string& name) {
    return corpusFolder() + "/" + name;
}

/// True when the shared corpus is there.
inline bool haveCorpus() {
    return std::filesystem::is_directory(corpusFolder());
}

/// True when a missing corpus is a failure rather than a reason to skip: the project's own CI
/// sets VEXLIN_REQUIRE_CORPUS=1, so that its tests never pass without the archives in silence.
inline bool corpusRequired() {
    const char* required = std::getenv("VEXLIN_REQUIRE_CORPUS");
    return required != nullptr && std::string_view(required) == "1";
}

} // namespace vexlin::test_archives

/// In a test that reads the shared corpus: skips the test, saying so by its name, when the
/// corpus is missing, or fails it when the corpus is required.
#define VEXLIN_NEED_CORPUS()                                                                       \
    do {                                                                                           \
        if (!::vexlin::test_archives::haveCorpus()) {                                              \
            if (::vexlin::test_archives::corpusRequired()) {                                       \
                FAIL() << "the archive corpus is required (VEXLIN_REQUIRE_CORPUS=1) but there is " \
                          "none at "                                                               \
                       << ::vexlin::test_archives::corpusFolder();                                 \
            }                                                                                      \
            GTEST_SKIP() << "needs the archive corpus, and there is none at "                      \
                         << ::vexlin::test_archives::corpusFolder();                               \
        }                                                                                          \
    } while (false)

#endif
