#ifndef VEXLIN_BBS_BBS_PATHS_H
#define VEXLIN_BBS_BBS_PATHS_H

#include <string>
#include <string_view>

#include "bbs/records.h"

namespace vexlin {

/// The paths the BBS's records lead to, composed as the BBS composes them: by plain joining, so
/// every path in the records ends with "\" (or "/").

/// The .DIR file of an area: the area's file path when its flag bit 2 is set, else the data
/// path, then the base name and ".DIR".
inline std::string dirFilePathOf(const BbsSystemRecord& system, const FileAreaRecord& area) {
    const std::string folder = area.dirInFilePath() ? area.filePath() : system.dataPath();
    return folder + area.dirBaseName() + ".DIR";
}

/// The name of an area's listing: the output name, "." and the area text exactly as typed
/// ("LIST.3"; "LIST.03" for "03").
inline std::string listingNameOf(std::string_view outputName, std::string_view areaText) {
    return std::string(outputName) + "." + std::string(areaText);
}

/// The listing file in the listing path.
inline std::string listingFilePathOf(const BbsSystemRecord& system, std::string_view outputName,
                                     std::string_view areaText) {
    return system.listingPath() + listingNameOf(outputName, areaText);
}

/// The staging file of a listing being rewritten: the listing path, the area text and ".TMP".
inline std::string listingStagingPathOf(const BbsSystemRecord& system, std::string_view areaText) {
    return system.listingPath() + std::string(areaText) + ".TMP";
}

} // namespace vexlin

#endif
