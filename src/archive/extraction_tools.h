#ifndef VEXLIN_ARCHIVE_EXTRACTION_TOOLS_H
#define VEXLIN_ARCHIVE_EXTRACTION_TOOLS_H

#include <string>

#include "archive/archive_diz.h"
#include "run/run_context.h"

namespace vexlin {

/// memberName extracted from the archive at archivePath by the outside tool of kind's format
/// (unzip, arj or lhasa) into the work directory: Found with its text; Absent when the tool
/// ended well but left no file; Damaged when the tool fails, runs too long, writes too much or
/// is missing, when the file it left cannot be read (a link, a folder), and when the archive's
/// own name holds a pattern character a tool would expand. The tool gets an argument vector,
/// the archive through a link in the work directory under a plain name, and the extracted file
/// is removed again at once.
DizRead extractWithTool(RunContext& context, ArchiveKind kind, const std::string& archivePath,
                        const std::string& memberName);

} // namespace vexlin

#endif
