#ifndef VEXLIN_BBS_RECORDS_H
#define VEXLIN_BBS_RECORDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/byte_fields.h"

namespace vexlin {

/// The one record of RENEGADE.DAT. Only the paths are used.
struct BbsSystemRecord {
    static constexpr std::size_t size = 9471;
    std::array<std::uint8_t, size> bytes{};
    /// Where FBASES.DAT, EXTENDED.DAT and most .DIR files lie; the work directory goes under it.
    std::string dataPath() const { return shortStringAt(bytes, 0, 40); }
    /// Where the listing and the reorder's temporary file are written.
    std::string listingPath() const { return shortStringAt(bytes, 41, 40); }
    /// Where the DOS archivers lie; kept for completeness, unused on this platform.
    std::string archiverPath() const { return shortStringAt(bytes, 328, 40); }
};

/// One record of FBASES.DAT: a file area.
struct FileAreaRecord {
    static constexpr std::size_t size = 237;
    std::array<std::uint8_t, size> bytes{};
    std::string areaName() const { return shortStringAt(bytes, 0, 40); }
    /// The .DIR file's name without ".DIR".
    std::string dirBaseName() const { return shortStringAt(bytes, 41, 12); }
    /// The folder holding the area's files, and its .DIR file when dirInFilePath() is set.
    std::string filePath() const { return shortStringAt(bytes, 54, 108); }
    std::uint8_t flags() const { return bytes[163]; }
    /// Flag bit 2: the .DIR file lies in the area file path rather than the data path.
    bool dirInFilePath() const { return (flags() & 4u) != 0; }
};

/// One record of an area's .DIR file: one file of the area.
struct FileEntryRecord {
    static constexpr std::size_t size = 146;
    std::array<std::uint8_t, size> bytes{};
    /// The name in the BBS's padded form, "FOO     .ZIP".
    std::string storedName() const { return shortStringAt(bytes, 0, 12); }
    std::string description() const { return shortStringAt(bytes, 13, 60); }
    std::int16_t filePoints() const { return littleEndian16At(bytes, 74); }
    std::string uploaderName() const { return shortStringAt(bytes, 83, 36); }
    /// "MM/DD/YY" as stored.
    std::string uploadDate() const { return shortStringAt(bytes, 120, 8); }
    /// The EXTENDED.DAT record holding further lines; negative: none.
    std::int32_t extendedRecordNumber() const { return littleEndian32At(bytes, 131); }
    std::uint8_t statusFlags() const { return bytes[135]; }
    /// The status bits of statusFlags: not validated by the sysop, not on the disk, an upload
    /// that was cut off and may be resumed.
    static constexpr std::uint8_t unvalidatedBit = 0x01;
    static constexpr std::uint8_t offlineBit = 0x02;
    static constexpr std::uint8_t resumeBit = 0x04;
};

/// One record of EXTENDED.DAT: four further description lines.
struct ExtendedDescRecord {
    static constexpr std::size_t size = 204;
    static constexpr std::size_t lineCount = 4;
    static constexpr std::size_t lineRoom = 51;
    std::array<std::uint8_t, size> bytes{};
    /// Line 0..3 as its short string value.
    std::string line(std::size_t index) const { return shortStringAt(bytes, index * lineRoom, 50); }
    /// The first two stored bytes of line 0..3, whatever its length byte says.
    std::uint8_t lineByte(std::size_t index, std::size_t position) const {
        return bytes[index * lineRoom + 1 + position];
    }
};

} // namespace vexlin

#endif
