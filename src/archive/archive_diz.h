#ifndef VEXLIN_ARCHIVE_ARCHIVE_DIZ_H
#define VEXLIN_ARCHIVE_ARCHIVE_DIZ_H

#include <cstddef>
#include <optional>
#include <string>

#include "archive/archive_formats.h"
#include "archive/archive_read_ahead.h"
#include "bbs/records.h"
#include "run/run_context.h"

namespace vexlin {

/// The most bytes of a FILE_ID.DIZ that are extracted and read; the rest is never read.
inline constexpr std::size_t dizLimitBytes = 1u << 20;

/// The archive family from which record's description is taken, or none for the description
/// the BBS stored: an offline file never, otherwise by its extension compared exactly with those
/// of the table of formats ("ZIP", "ARJ", "LHA" or "LZH").
std::optional<ArchiveKind> descriptionArchive(const FileEntryRecord& record);

/// The archive file of record in area: the area's file path, the stored base name without its
/// filling blanks, "." and the extension. None when the name could reach outside the area's
/// folder (a "/", "\" or ":" in it, an empty base, "." or "..").
std::optional<std::string> archiveDosPath(const FileAreaRecord& area,
                                          const FileEntryRecord& record);

/// What reading an archive's FILE_ID.DIZ gave: its text, or none; and whether the program's own
/// readers decided that (false when an outside tool was asked, whose answer depends on the tools
/// installed, or when the archive could not be opened).
struct ArchiveDizRead {
    std::optional<std::string> text;
    bool readInProcess = false;
};

/// readArchiveDiz with the way it was decided.
ArchiveDizRead readArchiveDizHow(RunContext& context, const FileEntryRecord& record,
                                 ArchiveKind kind, ArchiveReadAhead* readAhead = nullptr);

/// What the in-process read of the archive at archivePath came to, with the outside tool of
/// kind's format run when the read leaves the member to it.
ArchiveDizRead finishArchiveDiz(RunContext& context, ArchiveKind kind,
                                const std::string& archivePath, InProcessDiz inProcess);

/// The text of the FILE_ID.DIZ in the archive of record in context.area, or none. The
/// reader of kind's format reads the member in-process and its bytes are handed back without a
/// file; only a member packed by a method the reader declines goes to the format's outside
/// tool, which extracts it into the work directory. The in-process read is taken from
/// readAhead when one begun there is of this archive.
std::optional<std::string> readArchiveDiz(RunContext& context, const FileEntryRecord& record,
                                          ArchiveKind kind, ArchiveReadAhead* readAhead = nullptr);

} // namespace vexlin

#endif
