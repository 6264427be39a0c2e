#ifndef VEXLIN_ARCHIVE_ARCHIVE_SEARCH_H
#define VEXLIN_ARCHIVE_ARCHIVE_SEARCH_H

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vexlin {

/// What a search of an archive for its FILE_ID.DIZ found.
enum class DizSearchStatus {
    /// The member's data, up to the limit, is in data.
    Found,
    /// No member at the top level has that name, or the first that has is no regular file.
    NotFound,
    /// The archive or the member's data cannot be read (damaged, cut, a CRC failure).
    Damaged,
    /// The member is packed with a method that only an outside tool decodes; memberName holds its
    /// name exactly as stored.
    NeedsTool,
};

/// The outcome of a search: the status, the member's stored name and, when found, its data.
struct DizSearch {
    DizSearchStatus status = DizSearchStatus::NotFound;
    std::string memberName;
    std::string data;
};

/// True when an archive member's name is FILE_ID.DIZ in any letter case with no directory part.
bool isTopLevelDizName(std::string_view memberName);

/// The archive formats that are read in-process.
enum class ReadableFormat { Zip, Lha };

/// Searches a ZIP or LHA archive, opened as a file of 1-byte records, for its first top-level
/// FILE_ID.DIZ and reads at most limitBytes of its data. Only the directory and that one member
/// are read. In a ZIP archive the central directory says which member that is, and a local
/// header that gives it another name, method or encryption makes the archive Damaged.
DizSearch searchReadableArchive(RecordFile& archive, ReadableFormat format, std::size_t limitBytes);

} // namespace vexlin

#endif
