#ifndef VEXLIN_ARCHIVE_ZIP_MEMBER_H
#define VEXLIN_ARCHIVE_ZIP_MEMBER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/archive_search.h"

namespace vexlin {

/// The bytes of a ZIP member from its local header on that decodePlainZipMember needs: the
/// 30-byte header, the name and extra field it gives and its packed data; 0 when local holds
/// less than the header.
std::uint64_t plainZipMemberBytes(std::span<const std::uint8_t> local);

/// The data of the ZIP member whose local header starts local (which holds the bytes that
/// plainZipMemberBytes names, or fewer where the archive ends), decoded in the program, at
/// most limitBytes of it; none where libarchive is to read the member. Only the plain member
/// is taken here, and answered as libarchive's streaming ZIP reader answers it from the same
/// local header: no extra field and no data descriptor, stored or deflated, some packed bytes,
/// all of them in local, and its data (as stated and as decoded) short of the limit. It is
/// Found when the data ends where the header says, with the header's size and CRC-32, and
/// Damaged otherwise. Every other member (other methods, extra fields, sizes behind the data,
/// a member cut by the end of the archive or as long as the limit) goes to libarchive, whose
/// reading of them decides.
std::optional<DizRead> decodePlainZipMember(std::span<const std::uint8_t> local,
                                            std::string memberName, std::size_t limitBytes);

} // namespace vexlin

#endif
