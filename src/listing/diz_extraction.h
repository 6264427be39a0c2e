#ifndef VEXLIN_LISTING_DIZ_EXTRACTION_H
#define VEXLIN_LISTING_DIZ_EXTRACTION_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/records.h"
#include "run/run_context.h"

namespace vexlin {

/// The archive families whose FILE_ID.DIZ becomes an entry's description.
enum class ArchiveKind { Zip, Arj, Lha };

/// The most bytes of a FILE_ID.DIZ that are extracted and read; the rest is never read.
inline constexpr std::size_t dizLimitBytes = 1u << 20;

/// The archive family from which record's description is taken, or none for the description
/// the BBS stored: an offline file never, otherwise by its extension compared exactly ("ZIP",
/// "ARJ", "LHA" or "LZH").
std::optional<ArchiveKind> descriptionArchive(const FileEntryRecord& record);

/// The archive file of record in area: the area's file path, the stored base name without its
/// filling blanks, "." and the extension. None when the name could reach outside the area's
/// folder (a "/", "\" or ":" in it, an empty base, "." or "..").
std::optional<std::string> archiveDosPath(const FileAreaRecord& area,
                                          const FileEntryRecord& record);

/// The listing lines of a FILE_ID.DIZ text: its first line (even when empty) ends the entry
/// line, and every further line that is not empty becomes a continuation line; lines are cut at
/// 46 characters.
std::string dizDescriptionText(std::string_view dizText, std::string_view descriptionColor);

/// Writes the description of context.entry from the FILE_ID.DIZ in its archive of the given
/// family to context.listing, or the stored description when none can be had. A FILE_ID.DIZ
/// read in-process never touches the work directory; one that an outside tool extracts lies
/// there only while it is read, and the work directory is empty again afterwards.
void extractDizDescription(RunContext& context, ArchiveKind kind);

} // namespace vexlin

#endif
