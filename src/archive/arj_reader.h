#ifndef VEXLIN_ARCHIVE_ARJ_READER_H
#define VEXLIN_ARCHIVE_ARJ_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_formats.h"

namespace vexlin {

/// Why readArjMember finds an archive or member Damaged, as DizRead::why says it.
namespace arj_damage {
/// No main header is found, or a header has no ARJ id, a size out of range, a wrong CRC or a
/// name without its end.
inline constexpr std::string_view header = "a damaged ARJ header";
/// The archive ends inside a header or inside a member's packed bytes, or before its end
/// marker, or a read fails.
inline constexpr std::string_view truncated = "the archive is cut short";
/// The member is garbled with a password.
inline constexpr std::string_view garbled = "the member is garbled with a password";
/// The member is continued in the next volume or continues one from the last.
inline constexpr std::string_view otherVolume = "the member spans volumes";
/// The packed bytes are no bit stream of their method, or do not hold the part of the data that
/// is cut at the limit (which the CRC-32 cannot vouch for).
inline constexpr std::string_view data = "the packed data does not decode";
/// The bytes decoded do not have the member's CRC-32.
inline constexpr std::string_view crc = "the data fails its CRC-32";
/// readArjDiz: the member needs arj, which checks a secured archive's envelope first.
inline constexpr std::string_view secured = "a secured archive whose member needs arj";
} // namespace arj_damage

/// The outcome of readArjMember, with what the ARJ headers add to it.
struct ArjMemberRead : DizRead {
    /// The chosen member's packing method.
    std::uint8_t method = 0;
    /// True when the main header flags the archive as secured: it carries an ARJ-SECURITY
    /// envelope, which arj checks before it extracts anything.
    bool secured = false;
};

/// Walks the headers of an ARJ archive by their stored sizes, from its main header, to the first
/// member whose stored name wanted accepts among the members that ARJ extracts by default: those
/// whose last chapter is not below the archive's latest chapter, which in an archive without
/// chapters are all. The main header is the first sound header (the id, a size in range, a
/// CRC-32 that checks) that starts within the first 16 MiB, as arj finds it behind a
/// self-extractor's code or other bytes in front.
///
/// The chosen member, a binary or text file, is its data as arj extracts it: a stored member's
/// packed bytes, a packed member's original size decoded (bits past its packed bytes reading as
/// zeros); whole data is checked against its CRC-32. Data longer than limitBytes is cut there,
/// unchecked, only when the packed bytes hold it by themselves: stored bytes of the size the
/// header gives, codes that end within the packed bytes; otherwise the member is Damaged
/// (arj_damage::data). A chosen member that is no file (a folder, a chapter or volume label, a
/// special file) is Absent under its name; one packed by a method the reader does not decode
/// NeedsTool. Reads the bytes in front of the main header, if any, the headers up to that member
/// and its packed bytes, nothing of the other members' data; a secured archive is read as any
/// other.
ArjMemberRead readArjMember(ByteSource& archive,
                            const std::function<bool(std::string_view)>& wanted,
                            std::size_t limitBytes);

/// The FILE_ID.DIZ of an ARJ archive, at most limitBytes of it, as readArjMember reads the first
/// top-level member of that name; a member that needs arj in a secured archive is Damaged
/// (arj_damage::secured), as arj would wait over an envelope that fails its check.
DizRead readArjDiz(ByteSource& archive, std::size_t limitBytes);

/// arj's command for one member.
std::vector<std::string> arjCommand(const ToolArguments& arguments);

/// The name under which the ARJ tests' archive builders hand the reader a buffer.
using MemoryArjSource = MemoryBytes;

} // namespace vexlin

#endif
