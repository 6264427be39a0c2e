#ifndef VEXLIN_TOOLS_AREAS_POSIX_FILE_WATCH_H
#define VEXLIN_TOOLS_AREAS_POSIX_FILE_WATCH_H

#include <cstdint>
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

/// The signature of the file at a host path now (following links).
FileSignature signatureOf(const std::string& hostPath);

/// One notification of the kernel about a watched directory.
struct DirectoryEvent {
    /// The watch it belongs to; -1 when events were lost (the queue overflowed).
    int watch = -1;
    /// The name of the entry that changed, as the directory holds it.
    std::string name;
    /// True when the watch has ended (the directory was removed or moved away).
    bool watchEnded = false;
};

/// Change notifications for directories through inotify: an entry written, created, moved in
/// or out, removed, or given new times or attributes.
class DirectoryWatcher {
public:
    DirectoryWatcher();
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    /// False when inotify is not available; every watch then fails.
    bool available() const { return descriptor >= 0; }
    /// The descriptor that is readable while events wait.
    int fd() const { return descriptor; }
    /// Starts watching a directory (a host path); the watch number, or -1 when it cannot be
    /// watched (it does not exist, or the user's limit of watches is reached).
    int watch(const std::string& directory);
    /// Stops a watch.
    void unwatch(int watchNumber);
    /// The events waiting now, without blocking.
    std::vector<DirectoryEvent> readEvents();

private:
    int descriptor = -1;
};

} // namespace vexlin

#endif
