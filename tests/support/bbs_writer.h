#ifndef VEXLIN_TESTS_SUPPORT_BBS_WRITER_H
#define VEXLIN_TESTS_SUPPORT_BBS_WRITER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/records.h"

namespace vexlin {

class MemoryFileSystem;

/// Byte writers behind the record builders. Each one reports a fixture failure (in a test, a
/// failure of the test) instead of writing outside the record.
namespace fixtureBytes {
/// Copies bytes into record at offset, as they are.
void putBytes(std::string& record, std::size_t offset, std::string_view bytes);
/// Writes a short string field of at most maxChars characters: the length byte, the characters,
/// and zeros up to the field's end. Text longer than maxChars is a fixture failure (use the raw
/// setters for damaged fields).
void putShortString(std::string& record, std::size_t offset, std::size_t maxChars,
                    std::string_view text);
/// Writes value as a little-endian number of widthBytes bytes at offset.
void putLittleEndian(std::string& record, std::size_t offset, std::uint32_t value,
                     std::size_t widthBytes);
} // namespace fixtureBytes

/// The stored form of a DOS file name: the base padded with blanks to 8 characters, ".", the
/// extension padded to 3 ("FOO.ZIP" gives "FOO     .ZIP", "README" gives "README  .   "). A name
/// that is already padded comes back unchanged. Letter case is kept.
std::string paddedDosName(std::string_view fileName);

/// A record of Size bytes, all zero at first, written field by field at fixed offsets. Derived
/// builders add named setters; these raw setters write damaged data anywhere in the record.
template <typename Derived, std::size_t Size> class RecordBytes {
public:
    /// The record's size in bytes.
    static constexpr std::size_t size = Size;

    /// The record's bytes, exactly Size of them.
    std::string bytes() const { return recordData; }
    /// Writes one byte at offset as it is.
    Derived& rawByte(std::size_t offset, std::uint8_t value) {
        fixtureBytes::putBytes(recordData, offset, std::string(1, static_cast<char>(value)));
        return self();
    }
    /// Writes bytes at offset as they are.
    Derived& rawBytes(std::size_t offset, std::string_view bytes) {
        fixtureBytes::putBytes(recordData, offset, bytes);
        return self();
    }
    /// Writes a short string with any length byte (above the field's room, say) followed by
    /// chars; nothing else of the field is touched.
    Derived& rawShortString(std::size_t offset, std::uint8_t lengthByte, std::string_view chars) {
        rawByte(offset, lengthByte);
        return rawBytes(offset + 1, chars);
    }

protected:
    /// Writes a short string field of at most maxChars characters (see putShortString).
    Derived& shortString(std::size_t offset, std::size_t maxChars, std::string_view text) {
        fixtureBytes::putShortString(recordData, offset, maxChars, text);
        return self();
    }
    /// Writes a little-endian number of widthBytes bytes; signed values in two's complement.
    Derived& littleEndian(std::size_t offset, std::uint32_t value, std::size_t widthBytes) {
        fixtureBytes::putLittleEndian(recordData, offset, value, widthBytes);
        return self();
    }

private:
    /// This builder as its derived type, for chaining.
    Derived& self() { return static_cast<Derived&>(*this); }
    /// The record's bytes.
    std::string recordData = std::string(Size, '\0');
};

/// The record of RENEGADE.DAT (9471 bytes). Only the three paths are written; the rest is zero.
class SystemBytes : public RecordBytes<SystemBytes, 9471> {
public:
    static constexpr std::size_t dataPathOffset = 0;       ///< Short string, 40 characters.
    static constexpr std::size_t listingPathOffset = 41;   ///< Short string, 40 characters.
    static constexpr std::size_t archiverPathOffset = 328; ///< Short string, 40 characters.

    /// Sets the data path (FBASES.DAT, EXTENDED.DAT, most .DIR files, the work directory).
    SystemBytes& dataPath(std::string_view path) { return shortString(dataPathOffset, 40, path); }
    /// Sets the listing path.
    SystemBytes& listingPath(std::string_view path) {
        return shortString(listingPathOffset, 40, path);
    }
    /// Sets the archiver path.
    SystemBytes& archiverPath(std::string_view path) {
        return shortString(archiverPathOffset, 40, path);
    }
    /// The bytes as the program's record type.
    BbsSystemRecord record() const;
};

/// One record of FBASES.DAT (237 bytes): a file area.
class AreaBytes : public RecordBytes<AreaBytes, 237> {
public:
    static constexpr std::size_t nameOffset = 0;         ///< Short string, 40 characters.
    static constexpr std::size_t dirBaseOffset = 41;     ///< Short string, 12 characters.
    static constexpr std::size_t filePathOffset = 54;    ///< Short string, 108 characters.
    static constexpr std::size_t flagsOffset = 163;      ///< Flag byte.
    static constexpr std::uint8_t dirInFilePathFlag = 4; ///< The .DIR file lies in the file path.

    /// Sets the area name shown in the listing header.
    AreaBytes& name(std::string_view text) { return shortString(nameOffset, 40, text); }
    /// Sets the .DIR file's name without ".DIR".
    AreaBytes& dirBase(std::string_view text) { return shortString(dirBaseOffset, 12, text); }
    /// Sets the directory holding the area's files.
    AreaBytes& filePath(std::string_view path) { return shortString(filePathOffset, 108, path); }
    /// Sets the whole flag byte.
    AreaBytes& flags(std::uint8_t value) { return rawByte(flagsOffset, value); }
    /// The flag byte as written so far.
    std::uint8_t flagByte() const { return static_cast<std::uint8_t>(bytes()[flagsOffset]); }
    /// The bytes as the program's record type.
    FileAreaRecord record() const;
};

/// One record of an area's .DIR file (146 bytes). The extended record number starts at -1
/// (none); every other byte starts at zero.
class EntryBytes : public RecordBytes<EntryBytes, 146> {
public:
    static constexpr std::size_t storedNameOffset = 0;   ///< Short string, 12 characters.
    static constexpr std::size_t descriptionOffset = 13; ///< Short string, 60 characters.
    static constexpr std::size_t pointsOffset = 74;      ///< Signed 16-bit, little-endian.
    static constexpr std::size_t uploaderOffset = 83;    ///< Short string, 36 characters.
    static constexpr std::size_t dateOffset = 120;       ///< Short string, 8 characters.
    static constexpr std::size_t extendedOffset = 131;   ///< Signed 32-bit, little-endian.
    static constexpr std::size_t statusOffset = 135;     ///< Flag byte.
    static constexpr std::uint8_t unvalidatedFlag = 1;   ///< Status bit 0.
    static constexpr std::uint8_t offlineFlag = 2;       ///< Status bit 1.
    static constexpr std::uint8_t resumeFlag = 4;        ///< Status bit 2.

    /// An entry with no extended description.
    EntryBytes() { extended(-1); }
    /// Sets the stored name from a plain name: "FOO.ZIP" is stored as "FOO     .ZIP".
    EntryBytes& name(std::string_view fileName) { return storedName(paddedDosName(fileName)); }
    /// Sets the stored name to chars exactly as given (at most 12), length byte = their count.
    EntryBytes& storedName(std::string_view chars) {
        return shortString(storedNameOffset, 12, chars);
    }
    /// Sets the one-line description.
    EntryBytes& description(std::string_view text) {
        return shortString(descriptionOffset, 60, text);
    }
    /// Sets the file points.
    EntryBytes& points(std::int16_t value) {
        return littleEndian(pointsOffset, static_cast<std::uint16_t>(value), 2);
    }
    /// Sets the uploader's name.
    EntryBytes& uploader(std::string_view text) { return shortString(uploaderOffset, 36, text); }
    /// Sets the upload date text, normally "MM/DD/YY".
    EntryBytes& date(std::string_view text) { return shortString(dateOffset, 8, text); }
    /// Sets the EXTENDED.DAT record number; negative means none.
    EntryBytes& extended(std::int32_t recordNumber) {
        return littleEndian(extendedOffset, static_cast<std::uint32_t>(recordNumber), 4);
    }
    /// Sets the status flag byte (unvalidatedFlag, offlineFlag, resumeFlag or any other bits).
    EntryBytes& flags(std::uint8_t value) { return rawByte(statusOffset, value); }
    /// The bytes as the program's record type.
    FileEntryRecord record() const;
};

/// One record of EXTENDED.DAT (204 bytes): four lines of at most 50 characters, numbered 0..3.
class ExtendedBytes : public RecordBytes<ExtendedBytes, 204> {
public:
    static constexpr std::size_t lineRoom = 51; ///< Bytes per line: length byte + 50.

    /// Offset of line index (0..3): 0, 51, 102 or 153.
    static constexpr std::size_t lineOffset(std::size_t index) { return index * lineRoom; }
    /// Sets line index (0..3).
    ExtendedBytes& line(std::size_t index, std::string_view text) {
        return shortString(lineOffset(index), 50, text);
    }
    /// Sets lines 0, 1, ... to texts in order; the lines after them stay as they are.
    ExtendedBytes& lines(std::initializer_list<std::string_view> texts);
    /// Writes line index (0..3) as lengthByte followed by chars as they are, for instance the
    /// end marker: rawLine(1, 1, "\x9D\xB3").
    ExtendedBytes& rawLine(std::size_t index, std::uint8_t lengthByte, std::string_view chars) {
        return rawShortString(lineOffset(index), lengthByte, chars);
    }
    /// The bytes as the program's record type.
    ExtendedDescRecord record() const;
};

/// How BbsTree writes the paths into RENEGADE.DAT and FBASES.DAT.
enum class BbsPathStyle {
    /// Absolute host paths ending with "/", such as "/tmp/vx-ab12cd/DATA/".
    HostAbsolute,
    /// DOS-style paths relative to the root, ending with "\", such as "DATA\" (the program is
    /// then started in the root).
    DosRelative,
};

/// A whole BBS under one root directory: RENEGADE.DAT in the root, the data directory DATA
/// (FBASES.DAT, EXTENDED.DAT, the .DIR files of areas without flag bit 2), the listing
/// directory LISTS, the archiver directory ARCS and one file directory per area. Nothing is on
/// disk until write().
class BbsTree {
public:
    /// Lays out a BBS under root (an existing or new directory) with the given path style.
    explicit BbsTree(std::string root, BbsPathStyle style = BbsPathStyle::HostAbsolute);

    /// The root directory: where RENEGADE.DAT lies and the program is started.
    const std::string& root() const { return rootDir; }
    /// Host path of the data directory, without a trailing "/".
    std::string dataDir() const { return rootDir + "/DATA"; }
    /// Host path of the listing directory, without a trailing "/".
    std::string listingDir() const { return rootDir + "/LISTS"; }
    /// Host path of the archiver directory, without a trailing "/".
    std::string archiverDir() const { return rootDir + "/ARCS"; }
    /// Host path of the file name in the listing directory ("LIST.3", say).
    std::string listingFile(std::string_view name) const;

    /// The RENEGADE.DAT record, its three paths already set; edit it to damage them.
    SystemBytes& system() { return systemRecord; }
    /// Adds an area named name whose .DIR file is dirBase + ".DIR" and whose files lie in
    /// fileDir (relative to the root, "/" between parts; empty: "AREA" and the area number).
    /// With dirInFilePath the flag bit 2 is set. Returns the area number, counting from 1.
    int addArea(std::string_view name, std::string_view dirBase, bool dirInFilePath = false,
                std::string fileDir = "");
    /// The FBASES.DAT record of area number (from 1); edit it to damage it. The .DIR file keeps
    /// the name given to addArea and goes where the record's flag bit 2 says at write() time.
    AreaBytes& area(int number);
    /// Host path of the file directory of area number, without a trailing "/".
    std::string areaFileDir(int number) const;
    /// Host path of the .DIR file of area number.
    std::string dirFile(int number) const;
    /// Appends a record to the .DIR file of area number.
    void addEntry(int number, const EntryBytes& entry);
    /// Appends raw bytes (a cut record, say) to the .DIR file of area number.
    void addDirBytes(int number, std::string_view bytes);
    /// Appends a record to EXTENDED.DAT and returns its record number (from 0).
    std::int32_t addExtended(const ExtendedBytes& record);
    /// Has write() put a file (an archive, say) named name into the file directory of area
    /// number.
    void addAreaFile(int number, std::string name, std::string bytes);

    /// Creates the directories and writes every file; false (and a fixture failure) on error.
    bool write() const;
    /// Creates the directories and writes every file into files, the root being a host path
    /// there; false (and a fixture failure) on error.
    bool write(MemoryFileSystem& files) const;
    /// The bytes of every file that write() writes, now on disk, by path relative to the root;
    /// a missing file has no entry. Compare two snapshots to see that nothing changed.
    std::map<std::string, std::string> snapshot() const;
    /// The same of the files that write(files) wrote, as they are in files now.
    std::map<std::string, std::string> snapshot(const MemoryFileSystem& files) const;

private:
    /// One area: its record and what write() puts on disk for it.
    struct Area {
        /// The FBASES.DAT record.
        AreaBytes record;
        /// The .DIR file's base name as given to addArea.
        std::string dirBase;
        /// The file directory relative to the root, "/" between parts.
        std::string fileDir;
        /// The whole content of the .DIR file.
        std::string dirBytes;
        /// Files for the file directory: name and content.
        std::vector<std::pair<std::string, std::string>> files;
    };
    /// The path written into a record for relativeDir in this tree's path style.
    std::string recordPath(const std::string& relativeDir) const;
    /// Every file that write() writes: path relative to the root and content.
    std::map<std::string, std::string> contents() const;
    /// Every directory that write() makes, as a host path, parents first.
    std::vector<std::string> directories() const;
    /// The index of area number in areas; areas.size() (and a fixture failure) when there is none.
    std::size_t areaIndex(int number) const;
    /// Area number, or unknownArea when there is none.
    Area& areaAt(int number);
    /// Area number, or unknownArea when there is none.
    const Area& areaAt(int number) const;

    /// The root directory, without a trailing "/".
    std::string rootDir;
    /// How paths are written into the records.
    BbsPathStyle pathStyle = BbsPathStyle::HostAbsolute;
    /// The RENEGADE.DAT record.
    SystemBytes systemRecord;
    /// The areas in FBASES.DAT order.
    std::vector<Area> areas;
    /// The whole content of EXTENDED.DAT.
    std::string extendedRecords;
    /// Stands in for an area number that does not exist, after the fixture failure was reported.
    Area unknownArea;
};

} // namespace vexlin

#endif
