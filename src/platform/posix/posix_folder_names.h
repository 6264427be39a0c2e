#ifndef VEXLIN_PLATFORM_POSIX_POSIX_FOLDER_NAMES_H
#define VEXLIN_PLATFORM_POSIX_POSIX_FOLDER_NAMES_H

#include <cstddef>
#include <ctime>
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
/// later misses there are answered from the map, so a name that is not there costs no further
/// read. The map stands only while the folder is unchanged: each use compares the folder's
/// modification and change stamps with those taken before it was read. A folder modified in the
/// last settleSeconds (the work directory, into which tools write) is not kept at all, so that
/// a change coming after the read always moves its stamps however coarse the file system's
/// clock. Folders are told apart by device and inode, whatever path names them.
class FolderNames {
public:
    /// A folder changed less than this long ago is read afresh at every miss.
    static constexpr std::time_t settleSeconds = 2;

    /// The entry of folder (a host path; empty for the current folder) whose name equals name
    /// ignoring ASCII case.
    CaseBlindSearch search(const std::string& folder, std::string_view name);

private:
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
        /// DOS form of a name to the first entry, in byte order, that has it.
        std::unordered_map<std::string, std::string> entries;
    };

    /// The folders kept, by id.
    std::unordered_map<FolderId, FolderMap, FolderIdHash> maps;
};

} // namespace vexlin

#endif
