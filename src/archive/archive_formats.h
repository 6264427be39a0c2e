#ifndef VEXLIN_ARCHIVE_ARCHIVE_FORMATS_H
#define VEXLIN_ARCHIVE_ARCHIVE_FORMATS_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_search.h"
#include "archive/byte_source.h"
#include "platform/process_runner.h"

namespace vexlin {

/// The archive families whose FILE_ID.DIZ becomes an entry's description.
enum class ArchiveKind { Zip, Arj, Lha };

/// What an outside tool is handed to extract one member into the work directory, its current
/// directory: the archive as the tool is to name it, the member's name as stored, and the work
/// directory's absolute host path.
struct ToolArguments {
    std::string archive;
    std::string member;
    std::string workDirectory;
};

/// Bounds on an outside extraction tool: its run time and the largest file it may write. Only
/// an exit code of 0 is a good end: arj and lhasa report every failure, a CRC failure among
/// them, by another code, and may leave a partial file behind.
inline constexpr ChildLimits toolLimits{10000, 1u << 20};

/// One archive format: how a .DIR record names it, its in-process reader and its outside tool.
struct ArchiveFormat {
    ArchiveKind kind;
    /// The extensions of a stored name that make an archive of this format, compared exactly.
    std::span<const std::string_view> extensions;
    /// Finds the first top-level FILE_ID.DIZ in the archive and reads at most limitBytes of it,
    /// reading only the directory and that one member.
    DizRead (*readDiz)(ByteSource& archive, std::size_t limitBytes);
    /// The command of the tool that extracts a member the reader leaves to it.
    std::vector<std::string> (*toolCommand)(const ToolArguments& arguments);
    /// The bounds that tool runs within.
    ChildLimits toolLimits;
};

/// Every row of the table of formats, in the order of ArchiveKind.
std::span<const ArchiveFormat> archiveFormats();

/// The row of kind in the table of formats.
const ArchiveFormat& archiveFormat(ArchiveKind kind);

/// The format whose extensions hold extension, or none.
std::optional<ArchiveKind> archiveKindOfExtension(std::string_view extension);

} // namespace vexlin

#endif
