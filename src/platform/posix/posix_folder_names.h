#ifndef VEXLIN_PLATFORM_POSIX_POSIX_FOLDER_NAMES_H
#define VEXLIN_PLATFORM_POSIX_POSIX_FOLDER_NAMES_H

#include <cstddef>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>

namespace vexlin {

/// What a search of a folder for the case variants of a name found.
struct CaseBlindSearch {
    /// False when the folder could not be read.
    bool read = false;
    /// The first entry, in byte order, that equals the name ignoring ASCII case.
    std::optional<std::string> match;
};

/// The folders read for case-blind lookups, kept for the run. A folder is read at its first
/// miss into a map from the DOS form (ASCII upper case) of each entry's name to the entry, and
/// the map answers the later lookups there. Folders are told apart by device and inode, whatever
/// path names them.
///
/// The map is exact while the folder is unchanged since a read that came at least settleSeconds
/// after the folder's last change: each use compares the folder's modification and change
/// stamps with those taken before that read, and then a name the map does not have is not
/// there and costs no read. A change that came after the read always moves the stamps, however
/// coarse the file system's clock, once the read lay that far behind the change before it.
///
/// Any other map (the folder had changed just before the read, as the work directory into
/// which tools write has, or an upload area right after an upload; or it changed since) is
/// checked by the entries themselves: an entry the map names is taken when lstat finds it, and
/// a name the map does not have, or an entry that is gone, reads the folder again. So a folder
/// is read once for any number of names it holds, however young, and again once per name that
/// it does not hold or no longer holds; a file made, removed or renamed during the run is found
/// as it is now. While the named entry stays, a case variant made beside it during the run is
/// not looked for. Lookups may come from several threads at once.
class FolderNames {
public:
    /// How long before a read the folder's last change must lie for the map to be exact.
    static constexpr std::time_t settleSeconds = 2;

    /// The entry of folder (a host path; empty for the current folder) whose name equals name
    /// ignoring ASCII case.
    CaseBlindSearch search(const std::string& folder, std::string_view name);

private:
    /// The answer of the map kept for folder, when one is kept and answers for name.
    std::optional<CaseBlindSearch> searchKept(const std::string& folder, std::string_view name);

    /// A folder by its device and inode.
    struct FolderId {
        /// The device holding it.
        dev_t device = 0;
        /// Its inode on that device.
        ino_t inode = 0;
        bool operator==(const FolderId&) const = default;
    };
    /// Hashes a FolderId for the map.
    struct FolderIdHash {
        /// A hash of the device and inode.
        std::size_t operator()(const FolderId& id) const;
    };
    /// A folder read whole, as it was before the read.
    struct FolderMap {
        /// Its modification stamp (entries made, removed or renamed).
        timespec modified{};
        /// Its change stamp, which also moves when the modification stamp is set by hand.
        timespec changed{};
        /// True when the modification stamp lay settleSeconds back at the read: while both
        /// stamps stay, the entries are exactly the folder's.
        bool settled = false;
        /// DOS form of a name to the first entry, in byte order, that has it.
        std::unordered_map<std::string, std::string> entries;
    };

    /// Held while maps is looked at or changed.
    std::mutex mapsLock;
    /// The folders kept, by id.
    std::unordered_map<FolderId, FolderMap, FolderIdHash> maps;
};

} // namespace vexlin

#endif
