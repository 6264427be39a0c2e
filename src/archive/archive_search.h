#ifndef VEXLIN_ARCHIVE_ARCHIVE_SEARCH_H
#define VEXLIN_ARCHIVE_ARCHIVE_SEARCH_H

#include <string>
#include <string_view>

namespace vexlin {

/// What a search of an archive for its FILE_ID.DIZ came to, the same for every reader: the
/// in-process readers of each format and the outside tools.
enum class DizOutcome {
    /// The member's data, up to the limit, is in bytes.
    Found,
    /// No member at the top level has that name, or the first that has is no regular file.
    Absent,
    /// The member is packed with a method that only an outside tool decodes; memberName holds
    /// its name exactly as stored.
    NeedsTool,
    /// The archive or the member's data cannot be read (damaged, cut, a CRC failure, a tool that
    /// failed); why says what it was.
    Damaged,
};

/// The outcome of a search, with what goes with it.
struct DizRead {
    DizOutcome outcome = DizOutcome::Absent;
    /// The member's data when Found: all of it, or the first limit's worth; empty otherwise.
    std::string bytes;
    /// The chosen member's name exactly as stored; empty when none was chosen.
    std::string memberName;
    /// When Damaged, a short text of what is wrong; empty otherwise.
    std::string why;
};

/// The member memberName with its data.
DizRead dizFound(std::string memberName, std::string bytes);
/// No FILE_ID.DIZ; memberName is the first member of that name when it is no regular file.
DizRead dizAbsent(std::string memberName = {});
/// The member memberName, which only an outside tool decodes.
DizRead dizNeedsTool(std::string memberName);
/// An archive or member that cannot be read, for the reason why.
DizRead dizDamaged(std::string why, std::string memberName = {});

/// True when an archive member's name is FILE_ID.DIZ in any letter case with no directory part.
bool isTopLevelDizName(std::string_view memberName);

} // namespace vexlin

#endif
