#ifndef VEXLIN_PLATFORM_FILE_WATCH_H
#define VEXLIN_PLATFORM_FILE_WATCH_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlin {

/// What a file looked like when it was last looked at; any write, replacement or removal
/// changes it.
struct FileSignature {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;
    friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

/// One report of the system about a watched directory.
struct DirectoryEvent {
    /// The watch it belongs to; -1 when reports were lost (the queue overflowed).
    int watch = -1;
    /// The name of the entry that changed, as the directory holds it.
    std::string name;
    /// True when the watch no longer stands for the directory's path: the directory was removed
    /// or moved away (a moved one goes on being reported until it is unwatched), or the watch
    /// was stopped.
    bool watchEnded = false;
};

/// Files followed for changes: what a file looks like now, and where the system reports them,
/// the changes in directories (an entry written, created, moved in or out, removed, or given new
/// times or attributes; reading does not count). Paths are host paths. A Supervisor's wait ends
/// when reports come in.
class FileWatch {
public:
    virtual ~FileWatch() = default;
    /// The signature of the file at hostPath now, following links.
    virtual FileSignature signatureOf(const std::string& hostPath) = 0;
    /// A signature of the directory at hostPath and of every entry in it (names, sizes, times),
    /// for a folder looked at now and then: it changes when an entry is added, removed,
    /// renamed, written or touched, which the directory's own times do not all show.
    virtual FileSignature contentsSignatureOf(const std::string& hostPath) = 0;
    /// Where the symbolic link at hostPath leads (a host path, joined to the link's folder when
    /// the link is relative); none when hostPath is no link, empty when the link cannot be read.
    virtual std::optional<std::string> linkTarget(const std::string& hostPath) = 0;
    /// True when the system reports changes; asked first, it sets up the reporting. Without it
    /// every watch fails and the files must be looked at now and then.
    virtual bool available() = 0;
    /// Starts watching a directory; the watch number, or -1 when it cannot be watched (it does
    /// not exist, the system reports no changes, or the user's limit of watches is reached).
    /// Two names of one directory get the same number.
    virtual int watch(const std::string& directory) = 0;
    /// Stops a watch.
    virtual void unwatch(int watchNumber) = 0;
    /// The reports waiting now, without waiting for any.
    virtual std::vector<DirectoryEvent> readEvents() = 0;
};

} // namespace vexlin

#endif
