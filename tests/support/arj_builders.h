#ifndef VEXLIN_TESTS_LISTING_ARJ_BUILDERS_H
#define VEXLIN_TESTS_LISTING_ARJ_BUILDERS_H

// ARJ archives written field by field at their offsets, ARJ bit streams written bit by bit, and
// the installed `arj` asked what it extracts, for the tests of the in-process ARJ reader.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_search.h"
#include "archive/arj_reader.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

#include "support/archive_builders.h"

namespace vexlin::test_arj {

using test_archives::crc32Of;
using test_archives::littleEndianAt;
using test_archives::putLittleEndian;

/// Bits written from the most significant bit of each byte on, as ARJ packs them.
class BitWriter {
public:
    /// Appends the count low bits of value, highest first.
    BitWriter& put(std::uint32_t value, unsigned count) {
        for (unsigned i = count; i > 0; --i) {
            bit((value >> (i - 1)) & 1u);
        }
        return *this;
    }
    /// Appends count 1 bits.
    BitWriter& ones(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            bit(1);
        }
        return *this;
    }
    /// The bytes so far, the last one filled up with 0 bits.
    std::string bytes() const { return written; }

private:
    void bit(std::uint32_t value) {
        if (used % 8 == 0) {
            written += '\0';
        }
        if (value != 0) {
            written.back() = static_cast<char>(written.back() | (0x80 >> (used % 8)));
        }
        ++used;
    }
    std::string written;
    std::size_t used = 0;
};

/// One member header with its packed bytes, field by field.
struct ArjEntry {
    std::string name;
    std::string packed;
    std::uint32_t originalSize = 0;
    std::uint32_t crc = 0;
    std::uint8_t method = 0;
    std::uint8_t fileType = 0; ///< 0 binary, 1 text, 3 folder, 4 volume label, 5 chapter label
    std::uint8_t flags = 0; ///< 0x01 garbled, 0x04 continued in the next volume, 0x08 from the last
    std::uint8_t firstChapter = 0;
    std::uint8_t lastChapter = 0;
    /// The bytes of one extended header behind the basic header; none when empty.
    std::string extended;
};

/// A stored member of data.
inline ArjEntry storedEntry(std::string name, const std::string& data) {
    ArjEntry entry;
    entry.name = std::move(name);
    entry.packed = data;
    entry.originalSize = static_cast<std::uint32_t>(data.size());
    entry.crc = crc32Of(data);
    return entry;
}

/// A member packed with method, which decodes to original.
inline ArjEntry packedEntry(std::string name, std::uint8_t method, std::string packed,
                            const std::string& original) {
    ArjEntry entry;
    entry.name = std::move(name);
    entry.method = method;
    entry.packed = std::move(packed);
    entry.originalSize = static_cast<std::uint32_t>(original.size());
    entry.crc = crc32Of(original);
    return entry;
}

/// A header: the id, the size, the 30 bytes of fixed fields, name and comment, the CRC-32 and
/// the extended header, if any. fileType 2 makes the main header, whose byte 29 is the latest
/// chapter.
inline std::string arjHeaderBytes(const ArjEntry& entry) {
    std::string basic;
    basic += static_cast<char>(30); // first header size
    basic += static_cast<char>(11); // archiver version
    basic += static_cast<char>(1);  // least version to extract
    basic += static_cast<char>(2);  // host: Unix
    basic += static_cast<char>(entry.flags);
    basic += static_cast<char>(entry.method);
    basic += static_cast<char>(entry.fileType);
    basic += '\0';
    putLittleEndian(basic, 0x5A2A0A10, 4); // date and time
    putLittleEndian(basic, static_cast<std::uint32_t>(entry.packed.size()), 4);
    putLittleEndian(basic, entry.originalSize, 4);
    putLittleEndian(basic, entry.crc, 4);
    putLittleEndian(basic, 0, 2);      // position of the name within the path
    putLittleEndian(basic, 0x81A4, 2); // access mode
    basic += static_cast<char>(entry.firstChapter);
    basic += static_cast<char>(entry.lastChapter);
    basic += entry.name;
    basic += '\0';
    basic += '\0'; // comment
    std::string header = "\x60\xEA";
    putLittleEndian(header, static_cast<std::uint32_t>(basic.size()), 2);
    header += basic;
    putLittleEndian(header, crc32Of(basic), 4);
    if (!entry.extended.empty()) {
        putLittleEndian(header, static_cast<std::uint32_t>(entry.extended.size()), 2);
        header += entry.extended;
        putLittleEndian(header, crc32Of(entry.extended), 4);
    }
    putLittleEndian(header, 0, 2);
    return header;
}

/// The main header of an archive whose latest chapter is latestChapter (0: no chapters).
inline ArjEntry mainHeader(std::uint8_t flags = 0, std::uint8_t latestChapter = 0) {
    ArjEntry entry;
    entry.name = "TEST.ARJ";
    entry.fileType = 2;
    entry.flags = flags;
    entry.lastChapter = latestChapter;
    return entry;
}

/// An archive of the main header, the members in order and the end marker.
inline std::string arjArchiveOf(const std::vector<ArjEntry>& members,
                                const ArjEntry& main = mainHeader()) {
    std::string out = arjHeaderBytes(main);
    for (const ArjEntry& member : members) {
        out += arjHeaderBytes(member) + member.packed;
    }
    return out + std::string("\x60\xEA\x00\x00", 4);
}

inline std::span<const std::uint8_t> byteSpan(std::string_view bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

/// size bytes as a self-extractor's code has them in front of its archive, or a transfer puts
/// them there: noise that holds the ARJ id here and there, followed by a size out of range, by
/// a size in range but no header of that CRC-32, and as an end marker.
inline std::string bytesInFront(std::size_t size) {
    std::string front = "MZ";
    const std::string fakes = std::string("\x60\xEA\xFF\xFF", 4) +
                              std::string("\x60\xEA\x1E\x00", 4) + std::string(40, '\x11') +
                              std::string("\x60\xEA\x00\x00", 4) + "\x60\xEA";
    std::uint32_t state = 3;
    while (front.size() < size) {
        if (front.size() % 997 == 5) {
            front += fakes;
        }
        state = state * 1664525u + 1013904223u;
        front += static_cast<char>(state >> 24);
    }
    front.resize(size);
    return front;
}

/// The DIZ rule of the listing: FILE_ID.DIZ in any letter case, at the top level.
inline bool dizName(std::string_view name) {
    return isTopLevelDizName(name);
}

/// Reads the member of archive bytes that wanted chooses.
inline ArjMemberRead readArj(std::string_view archive,
                             const std::function<bool(std::string_view)>& wanted = dizName,
                             std::size_t limitBytes = 1u << 20) {
    MemoryArjSource source(byteSpan(archive));
    return readArjMember(source, wanted, limitBytes);
}

/// What `arj e` did with one member.
struct ArjExtraction {
    int exitCode = -1;
    /// The bytes of the file it left; none when it left none.
    std::optional<std::string> file;
    std::string output;
};

/// Runs `arj e` for member of the archive at archivePath as the listing runs it (every prompt
/// answered yes, full names matched, the first match only, the environment's switches left
/// out), in a folder of its own.
inline ArjExtraction arjExtracts(const std::string& arj, const std::string& archivePath,
                                 const std::string& member) {
    const TempDir out;
    const ProgramResult result =
        runProgram(arj, {"e", "-y", "-p", "-jc1", "-+", archivePath, member}, out.path());
    ArjExtraction extraction;
    extraction.exitCode = result.exitCode;
    extraction.output = result.output;
    const std::vector<std::string> files = listFiles(out.path());
    if (files.size() == 1) {
        extraction.file = tryReadFile(out.file(files.front()));
    }
    return extraction;
}

/// As arjExtracts, for archive bytes.
inline ArjExtraction arjExtractsFrom(const std::string& arj, std::string_view archive,
                                     const std::string& member) {
    const TempDir dir;
    writeFile(dir.file("TEST.ARJ"), archive);
    return arjExtracts(arj, dir.file("TEST.ARJ"), member);
}

/// One header of an ARJ archive and the packed bytes behind it, found by the sizes stored.
struct HeaderPlace {
    std::size_t start = 0;
    std::size_t basicEnd = 0; ///< where the basic header's CRC begins
    std::size_t dataStart = 0;
    std::size_t dataEnd = 0;
    std::string name;
};

/// The headers of an archive, the end marker last.
inline std::vector<HeaderPlace> headerPlaces(const std::string& archive) {
    std::vector<HeaderPlace> places;
    std::size_t at = 0;
    while (at + 4 <= archive.size()) {
        HeaderPlace place;
        place.start = at;
        const std::size_t basicBytes = littleEndianAt(archive, at + 2, 2);
        place.basicEnd = at + 4 + basicBytes;
        if (basicBytes == 0) {
            place.dataStart = place.dataEnd = place.basicEnd;
            places.push_back(place);
            break;
        }
        const std::size_t nameAt = at + 4 + static_cast<std::uint8_t>(archive[at + 4]);
        place.name = archive.substr(nameAt, archive.find('\0', nameAt) - nameAt);
        at = place.basicEnd + 4;
        while (littleEndianAt(archive, at, 2) != 0) {
            at += 2 + littleEndianAt(archive, at, 2) + 4;
        }
        place.dataStart = at + 2;
        // The main header is followed by no packed bytes.
        place.dataEnd =
            place.dataStart + (places.empty() ? 0 : littleEndianAt(archive, place.start + 16, 4));
        at = place.dataEnd;
        places.push_back(place);
    }
    return places;
}

/// The header of the archive's member named name.
inline HeaderPlace placeOf(const std::string& archive, const std::string& name) {
    for (const HeaderPlace& place : headerPlaces(archive)) {
        if (place.name == name) {
            return place;
        }
    }
    ADD_FAILURE() << "no member " << name;
    return {};
}

/// The archive with the header of its member name claiming originalSize bytes (and, when
/// given, another CRC-32 of them), the header's own CRC-32 made right.
inline std::string withOriginalSize(std::string archive, const std::string& name,
                                    std::uint32_t originalSize,
                                    std::optional<std::uint32_t> crc = std::nullopt) {
    const HeaderPlace place = placeOf(archive, name);
    std::string fields;
    putLittleEndian(fields, originalSize, 4);
    putLittleEndian(fields, crc.value_or(littleEndianAt(archive, place.start + 4 + 20, 4)), 4);
    archive.replace(place.start + 4 + 16, 8, fields);
    std::string headerCrc;
    putLittleEndian(headerCrc,
                    crc32Of(std::string_view(archive).substr(place.start + 4,
                                                             place.basicEnd - place.start - 4)),
                    4);
    archive.replace(place.basicEnd, 4, headerCrc);
    return archive;
}

/// Where an archive can be cut at the edge of a header field: each header's start, the ends of
/// its id, its size, its basic header, its CRC and its extended headers, and the middle of its
/// packed bytes.
inline std::vector<std::size_t> headerBoundaries(const std::string& archive) {
    std::vector<std::size_t> cuts;
    for (const HeaderPlace& place : headerPlaces(archive)) {
        for (const std::size_t cut :
             {place.start, place.start + 2, place.start + 4, place.basicEnd, place.basicEnd + 4,
              place.dataStart, (place.dataStart + place.dataEnd) / 2}) {
            if (cuts.empty() || cut > cuts.back()) {
                cuts.push_back(cut);
            }
        }
    }
    return cuts;
}

} // namespace vexlin::test_arj

#endif
