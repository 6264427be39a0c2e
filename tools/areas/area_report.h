#ifndef VEXLIN_TOOLS_AREAS_AREA_REPORT_H
#define VEXLIN_TOOLS_AREAS_AREA_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs_areas.h"

namespace vexlin {

/// One row of the table of areas. Texts are as the BBS stores them (code page 437).
struct AreaRow {
    std::int64_t number = 0;
    std::string name;
    std::string dirBaseName;
    /// The number of .DIR records; empty when the .DIR file cannot be opened.
    std::optional<std::int64_t> records;
    /// The listing's name and its host path; empty when vexlin is not configured.
    std::optional<std::string> listingName;
    std::optional<std::string> listingHostPath;
    /// The date of the listing's last change; empty when there is no listing.
    std::optional<CalendarDate> listingDate;
    /// How many records that get an entry have none in the listing; empty without a listing
    /// or .DIR file.
    std::optional<std::int64_t> newRecords;
    /// Whether the listing is exactly what "/A" would write now (vexlin-areas --sync would
    /// leave it alone); empty when that could not be told.
    std::optional<bool> inStep;
};

/// Looks at area number of bbs: its .DIR file and, when outputName is not empty, its listing.
AreaRow surveyArea(FileSystem& fileSystem, const BbsAreas& bbs, std::int64_t number,
                   std::string_view outputName);

/// Code page 437 text as UTF-8, every byte as the glyph a PC screen shows for it (control bytes
/// as their symbols, NUL as a blank), so that no byte can act on a terminal.
std::string cp437AsUtf8(std::string_view text);

/// The rows as a table for a person: a heading line and one line per area, in UTF-8, columns
/// padded to their widest text. NEW counts the records that have no entry in the listing,
/// IN STEP says whether the listing is what "/A" would write now.
std::string areaTable(const std::vector<AreaRow>& rows);

/// The rows as a JSON array of objects with the fields area, name, dir, records, listing,
/// listingFile, listingDate ("YYYY-MM-DD"), newRecords and inStep; null where a row has no
/// value.
std::string areaJson(const std::vector<AreaRow>& rows);

/// text as a JSON string literal, quotes included.
std::string jsonString(std::string_view utf8);

} // namespace vexlin

#endif
