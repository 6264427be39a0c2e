#ifndef VEXLIN_LISTING_DIZ_EXTRACTION_H
#define VEXLIN_LISTING_DIZ_EXTRACTION_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_diz.h"
#include "run/run_context.h"

namespace vexlin {

/// The listing lines of a FILE_ID.DIZ text: its first line (even when empty) ends the entry
/// line, and every further line that is not empty becomes a continuation line; lines are cut at
/// 46 characters.
std::string dizDescriptionText(std::string_view dizText, std::string_view descriptionColor);

/// The lines of a FILE_ID.DIZ text that dizDescriptionText takes, in a form that gives the same
/// listing lines again: the first line, then every further line that is not empty, each cut at
/// 46 characters, joined by CR LF.
std::string dizListingLines(std::string_view dizText);

/// Writes the description of record, a record of context.area, from the FILE_ID.DIZ in its archive
/// of the given family to output, or the stored description when none can be had. A FILE_ID.DIZ
/// read in-process never touches the work directory; one that an outside tool extracts lies
/// there only while it is read, and the work directory is empty again afterwards. The archive's
/// read is taken from readAhead when it was begun there.
void extractDizDescription(RunContext& context, const FileEntryRecord& record, ArchiveKind kind,
                           OutputFile& output, ArchiveReadAhead* readAhead = nullptr);

} // namespace vexlin

#endif
