#ifndef VEXLIN_ARCHIVE_ZIP_READER_H
#define VEXLIN_ARCHIVE_ZIP_READER_H

#include <cstddef>
#include <string>
#include <vector>

#include "archive/archive_formats.h"

namespace vexlin {

/// The FILE_ID.DIZ of a ZIP archive, at most limitBytes of it. The end record (ZIP64 included)
/// and the central directory, the list that unzip and every DOS unzipper go by, say which member
/// is the first FILE_ID.DIZ at the top level; its local header must agree with the directory
/// (name, method, no encryption), else the archive is Damaged. A plain member (stored or
/// deflated, sizes in its header, no extra field) is decoded in the program as libarchive's
/// streaming reader would decode it; libarchive reads any other member alone. Reads the end of
/// the archive, the directory up to that member, the member's local header and its data,
/// nothing else: a small archive in one read, one whose DIZ lies in front in two.
DizRead readZipDiz(ByteSource& archive, std::size_t limitBytes);

/// readZipDiz with the member always read by libarchive: what the program's own decoding of
/// plain members must agree with.
DizRead readZipDizThroughLibarchive(ByteSource& archive, std::size_t limitBytes);

/// unzip's command for one member.
std::vector<std::string> unzipCommand(const ToolArguments& arguments);

/// unzip's bounds: it exits with 1 after a mere warning (bytes in front of the archive, as a
/// self-extractor's stub leaves them) with every file extracted; a CRC failure or a cut member
/// gives 2 or more.
inline constexpr ChildLimits unzipLimits{toolLimits.timeoutMilliseconds, toolLimits.maxFileBytes,
                                         1};

} // namespace vexlin

#endif
