#ifndef VEXLIN_TOOLS_AREAS_BBS_AREAS_H
#define VEXLIN_TOOLS_AREAS_BBS_AREAS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/bbs_paths.h"
#include "bbs/records.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "run/error_kind.h"

namespace vexlin {

/// The BBS of the current directory as vexlin finds it: the RENEGADE.DAT record and the file
/// areas of FBASES.DAT, area N being areas[N - 1]. Only whole records are areas, as for vexlin.
struct BbsAreas {
    BbsSystemRecord system{};
    std::vector<FileAreaRecord> areas;
};

/// What reading the BBS gave: the areas, or the error kind of vexlin for what is missing.
struct BbsReading {
    std::optional<BbsAreas> bbs;
    ErrorKind failure = ErrorKind::Success;
};

/// Reads RENEGADE.DAT of the current directory and FBASES.DAT in its data path; nothing is
/// written. Fails with RenegadeDatMissing or FbasesDatMissing when a file cannot be opened.
BbsReading readBbsAreas(FileSystem& fileSystem);

/// Reads the RENEGADE.DAT record of the current directory; empty when it cannot be opened.
std::optional<BbsSystemRecord> readSystemRecord(FileSystem& fileSystem);

/// Reads FBASES.DAT again for a BBS whose RENEGADE.DAT was read; empty when it cannot be opened.
std::optional<std::vector<FileAreaRecord>> readFileAreas(FileSystem& fileSystem,
                                                         const BbsSystemRecord& system);

/// vexlin's message for a missing RENEGADE.DAT or FBASES.DAT, without colours.
std::string missingFileMessage(ErrorKind kind);

/// The records of a .DIR file as vexlin reads them (a part record at the end counts as one,
/// its missing bytes zero); empty when the file cannot be opened.
std::optional<std::vector<FileEntryRecord>> readDirRecords(FileSystem& fileSystem,
                                                           std::string_view dirPath);

/// The number of records that get an entry (their stored name does not begin with a blank) and
/// have none in the listing's text, as the reorder finds entries.
std::int64_t countUnlisted(std::string_view listingText,
                           const std::vector<FileEntryRecord>& records);

} // namespace vexlin

#endif
