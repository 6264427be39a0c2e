#include "bbs_areas.h"

#include <memory>
#include <unordered_set>

#include "listing/entry_line.h"
#include "listing/listing_entry.h"
#include "listing/listing_name.h"
#include "text/ascii_case.h"
#include "text/text_lines.h"
#include "update/listing_reorder.h"
#include "update/since_date.h"

namespace vexlin {

namespace {

/// Reads the first count records of file.
template <typename Record> std::vector<Record> readRecords(RecordFile& file, std::int64_t count) {
    std::vector<Record> records(static_cast<std::size_t>(count));
    file.seekRecord(0);
    for (Record& record : records) {
        file.readNext(record.bytes);
    }
    return records;
}

} // namespace

BbsReading readBbsAreas(FileSystem& fileSystem) {
    BbsReading reading;
    const std::optional<BbsSystemRecord> system = readSystemRecord(fileSystem);
    if (!system) {
        reading.failure = ErrorKind::RenegadeDatMissing;
        return reading;
    }
    BbsAreas bbs;
    bbs.system = *system;
    std::optional<std::vector<FileAreaRecord>> areas = readFileAreas(fileSystem, bbs.system);
    if (!areas) {
        reading.failure = ErrorKind::FbasesDatMissing;
        return reading;
    }
    bbs.areas = std::move(*areas);
    reading.bbs = std::move(bbs);
    return reading;
}

std::optional<BbsSystemRecord> readSystemRecord(FileSystem& fileSystem) {
    const std::unique_ptr<RecordFile> renegade =
        fileSystem.openRecordFile("RENEGADE.DAT", BbsSystemRecord::size).valueOr(nullptr);
    if (!renegade) {
        return std::nullopt;
    }
    BbsSystemRecord system;
    renegade->readNext(system.bytes);
    return system;
}

std::optional<std::vector<FileAreaRecord>> readFileAreas(FileSystem& fileSystem,
                                                         const BbsSystemRecord& system) {
    const std::unique_ptr<RecordFile> fbases =
        fileSystem.openRecordFile(system.dataPath() + "FBASES.DAT", FileAreaRecord::size)
            .valueOr(nullptr);
    if (!fbases) {
        return std::nullopt;
    }
    return readRecords<FileAreaRecord>(*fbases, fbases->wholeRecordCount());
}

std::string missingFileMessage(ErrorKind kind) {
    const std::string_view file =
        kind == ErrorKind::RenegadeDatMissing ? "RENEGADE.DAT" : "FBASES.DAT";
    return "Read Error - Cannot Find " + std::string(file) + " - Program Aborted";
}

std::optional<std::vector<FileEntryRecord>> readDirRecords(FileSystem& fileSystem,
                                                           std::string_view dirPath) {
    const std::unique_ptr<RecordFile> dir =
        fileSystem.openRecordFile(dirPath, FileEntryRecord::size).valueOr(nullptr);
    if (!dir) {
        return std::nullopt;
    }
    std::vector<FileEntryRecord> records;
    while (!dir->atEnd()) {
        FileEntryRecord record;
        if (dir->readNext(record.bytes) == 0) {
            break;
        }
        records.push_back(record);
    }
    return records;
}

std::int64_t countUnlisted(std::string_view listingText,
                           const std::vector<FileEntryRecord>& records) {
    std::vector<std::string> names;
    for (const FileEntryRecord& record : records) {
        if (getsListingEntry(record)) {
            names.push_back(listingFieldText(record.storedName()));
        }
    }
    std::string storage;
    const PlacedEntries placed =
        placedEntries(listingWithoutEndOfText(listingText, storage), std::nullopt, names);
    std::int64_t unlisted = 0;
    for (const std::optional<std::string_view>& entry : placed.entries) {
        if (!entry) {
            ++unlisted;
        }
    }
    return unlisted;
}

} // namespace vexlin
