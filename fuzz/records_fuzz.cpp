// Fuzzes the readers of the BBS's binary files: RENEGADE.DAT, FBASES.DAT, an area's .DIR file
// and EXTENDED.DAT, and the stored descriptions and listing entries built from them.
//
// Input: four little-endian 16-bit lengths (RENEGADE.DAT, FBASES.DAT, .DIR, EXTENDED.DAT), two
// little-endian 64-bit area numbers, then the four files' bytes one after the other (each cut
// where the input ends). The files are written into this process's scratch folder, which has
// the subfolders DATA and FILES, so a data path or area file path of "DATA\" finds them.
//
// Every record read is compared with the input bytes at the record's offset, and every field
// with the bytes at the field's offset, so a reader that takes the wrong bytes, reads past a
// record or fails to zero a short record is caught.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/records.h"
#include "fuzz_support.h"
#include "listing/diz_extraction.h"
#include "listing/listing_entry.h"
#include "listing/memory_output.h"
#include "listing/stored_description.h"
#include "run/bbs_files.h"
#include "run/run_context.h"
#include "settings/config_block.h"
#include "update/since_date.h"

namespace vexlin {

namespace {

/// The byte at offset of raw; zero past its end, as a short file reads.
std::uint8_t rawByte(std::string_view raw, std::size_t offset) {
    return offset < raw.size() ? static_cast<std::uint8_t>(raw[offset]) : 0;
}

/// A short string field read straight from the raw bytes: the length byte, capped at maxChars,
/// and that many characters behind it.
std::string rawShortString(std::string_view raw, std::size_t offset, std::size_t maxChars) {
    const std::size_t length = std::min<std::size_t>(rawByte(raw, offset), maxChars);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += static_cast<char>(rawByte(raw, offset + 1 + i));
    }
    return text;
}

/// A little-endian number of width bytes read straight from the raw bytes.
std::uint32_t rawLittleEndian(std::string_view raw, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | rawByte(raw, offset + i - 1);
    }
    return value;
}

/// True when record holds the raw bytes, and zeros where raw has ended.
bool holdsRawBytes(std::span<const std::uint8_t> record, std::string_view raw) {
    const std::size_t common = std::min(record.size(), raw.size());
    return std::memcmp(record.data(), raw.data(), common) == 0 &&
           std::all_of(record.begin() + static_cast<std::ptrdiff_t>(common), record.end(),
                       [](std::uint8_t byte) { return byte == 0; });
}

/// The colour codes of the settings, one for each item the entries use: valid codes (two
/// digits, 01 to 15), each a different one, so that an item written in another's colour shows.
constexpr std::string_view descriptionColor = "11";
constexpr std::string_view fileNameColor = "10";
constexpr std::string_view filePointsColor = "12";
constexpr std::string_view fileDateColor = "13";
constexpr std::string_view uploaderColor = "15";

/// Checks the RENEGADE.DAT record and its fields against the file's bytes.
void checkSystemRecord(const BbsSystemRecord& system, std::string_view raw) {
    fuzzCheck(holdsRawBytes(system.bytes, raw), "RENEGADE.DAT record differs from the file");
    fuzzCheck(system.dataPath() == rawShortString(raw, 0, 40), "dataPath");
    fuzzCheck(system.listingPath() == rawShortString(raw, 41, 40), "listingPath");
    fuzzCheck(system.archiverPath() == rawShortString(raw, 328, 40), "archiverPath");
}

/// Checks an FBASES.DAT record and its fields against the bytes at its offset.
void checkAreaRecord(const FileAreaRecord& area, std::string_view raw) {
    fuzzCheck(holdsRawBytes(area.bytes, raw), "FBASES.DAT record differs from the file");
    fuzzCheck(area.areaName() == rawShortString(raw, 0, 40), "areaName");
    fuzzCheck(area.dirBaseName() == rawShortString(raw, 41, 12), "dirBaseName");
    fuzzCheck(area.filePath() == rawShortString(raw, 54, 108), "filePath");
    fuzzCheck(area.flags() == rawByte(raw, 163), "flags");
    fuzzCheck(area.dirInFilePath() == ((rawByte(raw, 163) & 4u) != 0), "dirInFilePath");
}

/// Checks a .DIR record and its fields against the bytes at its offset.
void checkEntryRecord(const FileEntryRecord& entry, std::string_view raw) {
    fuzzCheck(holdsRawBytes(entry.bytes, raw), ".DIR record differs from the file");
    fuzzCheck(entry.storedName() == rawShortString(raw, 0, 12), "storedName");
    fuzzCheck(entry.description() == rawShortString(raw, 13, 60), "description");
    fuzzCheck(entry.filePoints() == static_cast<std::int16_t>(
                                        static_cast<std::uint16_t>(rawLittleEndian(raw, 74, 2))),
              "filePoints");
    fuzzCheck(entry.uploaderName() == rawShortString(raw, 83, 36), "uploaderName");
    fuzzCheck(entry.uploadDate() == rawShortString(raw, 120, 8), "uploadDate");
    fuzzCheck(entry.extendedRecordNumber() ==
                  static_cast<std::int32_t>(rawLittleEndian(raw, 131, 4)),
              "extendedRecordNumber");
    fuzzCheck(entry.statusFlags() == rawByte(raw, 135), "statusFlags");
}

/// Checks an EXTENDED.DAT record and its four lines against the bytes at its offset.
void checkExtendedRecord(const ExtendedDescRecord& extended, std::string_view raw) {
    fuzzCheck(holdsRawBytes(extended.bytes, raw), "EXTENDED.DAT record differs from the file");
    for (std::size_t index = 0; index < ExtendedDescRecord::lineCount; ++index) {
        const std::size_t offset = index * ExtendedDescRecord::lineRoom;
        fuzzCheck(extended.line(index) == rawShortString(raw, offset, 50), "extended line");
        fuzzCheck(extended.lineByte(index, 0) == rawByte(raw, offset + 1), "lineByte 0");
        fuzzCheck(extended.lineByte(index, 1) == rawByte(raw, offset + 2), "lineByte 1");
        const bool ends = endsExtendedDescription(extended, index);
        if (extended.line(index).empty()) {
            fuzzCheck(ends, "an empty extended line does not end the description");
        }
    }
}

/// A field as a listing line holds it: every CR, LF and 0x1A a blank.
std::string blanked(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\x1A', ' ');
    return text;
}

/// True when text is whole lines, each ended by CR LF, with no other CR or LF and no 0x1A: a
/// reader of the listing then finds exactly the lines that were written.
bool isCleanListingText(std::string_view text) {
    if (!text.ends_with("\r\n") || text.find('\x1A') != std::string_view::npos) {
        return false;
    }
    for (std::size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', i + 1)) {
        if (i + 1 == text.size() || text[i + 1] != '\n') {
            return false;
        }
    }
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        if (i == 0 || text[i - 1] != '\r') {
            return false;
        }
    }
    return true;
}

/// The stored description starts with the entry's own description line, from the record's
/// bytes, and is made of clean listing lines.
void checkStoredDescription(const std::string& written, const FileEntryRecord& entry) {
    const std::string first = "|" + std::string(descriptionColor) +
                              blanked(entry.description().substr(0, firstLineLimit)) + "\r\n";
    fuzzCheck(written.starts_with(first), "stored description does not start with its line");
    fuzzCheck(isCleanListingText(written), "stored description breaks its lines");
}

/// The whole listing entry: entry line, description lines and uploader line, all clean.
void checkListingEntry(const std::string& written, const FileEntryRecord& entry) {
    fuzzCheck(written.starts_with("|" + std::string(fileNameColor) + blanked(entry.storedName())),
              "entry line does not start with the stored name");
    const std::string uploader = "|" + std::string(uploaderColor) + "U\\L by " +
                                 blanked(entry.uploaderName()) + " on " +
                                 blanked(entry.uploadDate()) + "\r\n";
    fuzzCheck(written.ends_with(uploader), "entry does not end with its uploader line");
    fuzzCheck(isCleanListingText(written), "listing entry breaks its lines");
}

/// Reads every record of the open .DIR file and the EXTENDED.DAT record each one names.
void readWholeDir(RunContext& context, std::string_view dirBytes, std::string_view extendedBytes) {
    const std::size_t dirRecords =
        (dirBytes.size() + FileEntryRecord::size - 1) / FileEntryRecord::size;
    const std::int64_t extendedRecords =
        static_cast<std::int64_t>(extendedBytes.size() / ExtendedDescRecord::size);
    std::size_t count = 0;
    while (!atEndOfDir(context)) {
        fuzzCheck(count < dirRecords, "the .DIR file gives more records than it holds");
        readFileEntry(context);
        const std::string_view raw = dirBytes.substr(count * FileEntryRecord::size);
        checkEntryRecord(context.entry, raw);
        ++count;

        const FileEntryRecord& entry = context.entry;
        (void)descriptionArchive(entry);
        if (const std::optional<std::string> archive = archiveDosPath(context.area, entry)) {
            fuzzCheck(archive->starts_with(context.area.filePath()),
                      "archive path outside the area's file path");
        }
        if (const std::optional<CalendarDate> date = uploadDateOf(entry.uploadDate())) {
            fuzzCheck(date->month >= 1 && date->month <= 12 && date->day >= 1 && date->day <= 31,
                      "upload date out of range");
        }

        const std::int32_t number = entry.extendedRecordNumber();
        const ExtendedDescRecord before = context.extended;
        const bool read = readExtendedDesc(context, number);
        fuzzCheck(read == (number >= 0 && number < extendedRecords),
                  "readExtendedDesc disagrees with the file's record count");
        if (read) {
            checkExtendedRecord(
                context.extended,
                extendedBytes.substr(static_cast<std::size_t>(number) * ExtendedDescRecord::size));
        } else {
            fuzzCheck(context.extended.bytes == before.bytes,
                      "readExtendedDesc changed the buffer without a record");
        }

        const std::string expected =
            storedDescriptionText(entry, read ? &context.extended : nullptr, descriptionColor);
        MemoryOutput memory;
        writeStoredDescription(context, context.entry, memory);
        fuzzCheck(memory.contents() == expected, "writeStoredDescription differs");
        checkStoredDescription(memory.contents(), entry);

        // The whole entry as a listing gets it; no archive exists in the scratch folder, so
        // an archive's entry falls back to the stored description too.
        MemoryOutput entryMemory;
        writeListingEntry(context, context.entry, entryMemory);
        checkListingEntry(entryMemory.contents(), entry);
    }
    fuzzCheck(count == dirRecords, "the .DIR file ends before its last record");
}

/// Looks the area up as the program does, when it would not end the run: the number must name
/// a record and the .DIR file must open. Then reads the whole .DIR file.
void visitArea(RunContext& context, FuzzPlatform& platform, std::int64_t area,
               std::string_view fbasesBytes, std::string_view dirBytes,
               std::string_view extendedBytes) {
    const std::int64_t areaCount = context.fbasesFile->wholeRecordCount();
    fuzzCheck(areaCount == static_cast<std::int64_t>(fbasesBytes.size() / FileAreaRecord::size),
              "FBASES.DAT record count");
    if (area < 1 || area > areaCount) {
        if (area != std::numeric_limits<std::int64_t>::min()) {
            fuzzCheck(!context.fbasesFile->seekRecord(area - 1),
                      "seek to a record outside FBASES.DAT succeeded");
        }
        return;
    }
    FileAreaRecord probe;
    fuzzCheck(context.fbasesFile->seekRecord(area - 1), "seek to an FBASES.DAT record failed");
    context.fbasesFile->readNext(probe.bytes);
    const std::string_view raw =
        fbasesBytes.substr(static_cast<std::size_t>(area - 1) * FileAreaRecord::size);
    checkAreaRecord(probe, raw);

    context.area = probe;
    const std::string dirPath = dirFilePath(context);
    const std::string folder =
        (rawByte(raw, 163) & 4u) != 0 ? rawShortString(raw, 54, 108) : context.system.dataPath();
    fuzzCheck(dirPath == folder + rawShortString(raw, 41, 12) + ".DIR", "dirFilePath");
    if (!platform.fileSystem.confined(dirPath) ||
        !writeHostFile(platform.fileSystem.hostPath(dirPath), dirBytes) ||
        !platform.fileSystem.openRecordFile(dirPath, FileEntryRecord::size)) {
        return;
    }

    context.area = FileAreaRecord{};
    lookupFileArea(context, area);
    fuzzCheck(context.area.bytes == probe.bytes, "lookupFileArea read another record");
    fuzzCheck(context.dirFile != nullptr, "lookupFileArea left no .DIR file");
    readWholeDir(context, dirBytes, extendedBytes);
    context.dirFile.reset();
}

} // namespace

} // namespace vexlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexlin;
    static const std::string root = scratchFolder();
    static RootedFileSystem fileSystem(root);
    FuzzPlatform platform(fileSystem);

    FuzzBytes input(data, size);
    const std::uint16_t renegadeLength = input.takeInteger<std::uint16_t>();
    const std::uint16_t fbasesLength = input.takeInteger<std::uint16_t>();
    const std::uint16_t dirLength = input.takeInteger<std::uint16_t>();
    const std::uint16_t extendedLength = input.takeInteger<std::uint16_t>();
    const std::int64_t firstArea = input.takeInteger<std::int64_t>();
    const std::int64_t secondArea = input.takeInteger<std::int64_t>();
    const std::string_view renegadeBytes = input.take(renegadeLength);
    const std::string_view fbasesBytes = input.take(fbasesLength);
    const std::string_view dirBytes = input.take(dirLength);
    const std::string_view extendedBytes = input.take(extendedLength);

    resetFolder(root, {"DATA", "FILES"});
    fuzzCheck(writeHostFile(root + "/RENEGADE.DAT", renegadeBytes), "cannot write RENEGADE.DAT");

    ConfigBlock config;
    config.setColorCode(ColorItem::Description, descriptionColor);
    config.setColorCode(ColorItem::FileName, fileNameColor);
    config.setColorCode(ColorItem::FilePoints, filePointsColor);
    config.setColorCode(ColorItem::FileDate, fileDateColor);
    config.setColorCode(ColorItem::Uploader, uploaderColor);
    config.setIncludeUploader(1);
    RunContext context(platform.platform(), config);
    readSystemRecord(context);
    checkSystemRecord(context.system, renegadeBytes);

    // openBbsFiles ends the run when a file is missing, so both are placed and tried first.
    const std::string dataPath = context.system.dataPath();
    for (const auto& [name, bytes] :
         {std::pair{"EXTENDED.DAT", extendedBytes}, std::pair{"FBASES.DAT", fbasesBytes}}) {
        const std::string path = dataPath + name;
        if (!platform.fileSystem.confined(path) ||
            !writeHostFile(platform.fileSystem.hostPath(path), bytes) ||
            !platform.fileSystem.openRecordFile(path, 1)) {
            return 0;
        }
    }
    openBbsFiles(context);
    fuzzCheck(context.extendedFile->wholeRecordCount() ==
                  static_cast<std::int64_t>(extendedBytes.size() / ExtendedDescRecord::size),
              "EXTENDED.DAT record count");

    const std::int64_t areaCount = context.fbasesFile->wholeRecordCount();
    const std::int64_t areas[] = {firstArea,
                                  secondArea,
                                  1,
                                  areaCount,
                                  areaCount + 1,
                                  0,
                                  -1,
                                  std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max()};
    for (const std::int64_t area : areas) {
        visitArea(context, platform, area, fbasesBytes, dirBytes, extendedBytes);
    }
    return 0;
}
