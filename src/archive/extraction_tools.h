#ifndef VEXLIN_ARCHIVE_EXTRACTION_TOOLS_H
#define VEXLIN_ARCHIVE_EXTRACTION_TOOLS_H

#include <optional>
#include <string>

#include "archive/archive_diz.h"
#include "run/run_context.h"

namespace vexlin {

/// The text of memberName extracted from the archive at archivePath by its outside tool
/// (unzip, arj or lhasa) into the work directory, or none: when the tool fails, runs too long,
/// writes too much or is missing, and when the archive's own name holds a pattern character a
/// tool would expand. The tool gets an argument vector, the archive through a link in the work
/// directory under a plain name, and the extracted file is removed again at once.
std::optional<std::string> extractWithTool(RunContext& context, ArchiveKind kind,
                                           const std::string& archivePath,
                                           const std::string& memberName);

} // namespace vexlin

#endif
