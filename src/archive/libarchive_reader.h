#ifndef VEXLIN_ARCHIVE_LIBARCHIVE_READER_H
#define VEXLIN_ARCHIVE_LIBARCHIVE_READER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_search.h"
#include "archive/byte_source.h"

namespace vexlin {

/// The part of an archive that libarchive is handed, in blocks of blockBytes: the bytes from
/// start to end, which libarchive sees as the whole file.
struct LibarchivePart {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::size_t blockBytes = 0;
    /// Blocks read before, in this order taken as read as far as they lie in the part, so that
    /// their bytes are not read again.
    std::vector<FileBlock> readBefore;
};

/// The archive formats that libarchive reads here.
enum class LibarchiveFormat { Zip, Lha };

/// Has libarchive read part of archive as an archive of format, member by member, and reads at
/// most limitBytes of the data of its FILE_ID.DIZ. With chosenName, the first member libarchive
/// meets is the one, stored under that name (the ZIP member that the central directory chose,
/// handed over from its local header on); without, it is the first member whose name is
/// FILE_ID.DIZ at the top level. A chosen member that is no regular file is Absent, one packed
/// by a method libarchive lacks NeedsTool. The first block of the part and the latest one read
/// are kept, so going back to them reads nothing again.
DizRead readDizWithLibarchive(ByteSource& archive, LibarchivePart part, LibarchiveFormat format,
                              const std::optional<std::string>& chosenName, std::size_t limitBytes);

} // namespace vexlin

#endif
