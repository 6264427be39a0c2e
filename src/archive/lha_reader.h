#ifndef VEXLIN_ARCHIVE_LHA_READER_H
#define VEXLIN_ARCHIVE_LHA_READER_H

#include <cstddef>
#include <string>
#include <vector>

#include "archive/archive_formats.h"

namespace vexlin {

/// The FILE_ID.DIZ of an LHA archive, at most limitBytes of it: libarchive walks the members'
/// headers, skipping each member's data by its packed size, to the first member named
/// FILE_ID.DIZ at the top level and reads its data alone.
DizRead readLhaDiz(ByteSource& archive, std::size_t limitBytes);

/// lhasa's command for one member.
std::vector<std::string> lhasaCommand(const ToolArguments& arguments);

} // namespace vexlin

#endif
