#ifndef VEXLIN_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H
#define VEXLIN_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H

// A file system held in memory, for the tests and the fuzz targets alike (it uses no
// GoogleTest): a disk that a test builds, changes and looks at without a folder of the host.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace vexlin {

class MemoryTemporary;

/// Files, directories and symbolic links in memory, behind the interface of the POSIX file
/// system and answering as it does: the same DOS path rules (either separator, a component
/// that does not exist as written found case-blind, as the first entry of its directory in
/// byte order equal to it ignoring ASCII case; after a component that matches nothing the rest
/// kept as written; "." and ".." kept), relative paths counted from the current directory and
/// kept relative in host paths, and the error numbers the host gives (ENOENT, ENOTDIR, EISDIR,
/// EEXIST, ENOTEMPTY, ELOOP, ENAMETOOLONG...).
///
/// An open record file holds the file it opened, as a descriptor does: it sees the file cut or
/// grown, and keeps reading the old bytes after another file was renamed over the name. A
/// replacing file is a staging file from its creation, renamed over its target by commit().
/// Every file has an inode number of its own and a change stamp that a counter gives anew at
/// each change, so a rewrite always gives another FileIdentity; the modification stamp is the
/// file system's clock, which only the test moves. The lock is a no-op. Nothing is shared
/// between two objects.
///
/// The test side (writeFile, contents, listFiles...) takes host paths, exact as written: "/"
/// between the parts, a relative path counting from the current directory, links followed.
class MemoryFileSystem final : public FileSystem {
public:
    /// The stamp the clock starts at: noon (UTC) of 15 June 2024, the fake clock's date.
    static constexpr std::int64_t startSeconds = 1718452800;

    /// An empty disk with the directory currentDirectory (absolute), made with its parents.
    explicit MemoryFileSystem(std::string currentDirectory = "/bbs");
    ~MemoryFileSystem() override;
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    std::string currentDirectory() override { return startupDirectory; }
    std::string hostPath(std::string_view dosPath) override;
    Result<std::unique_ptr<RecordFile>> openRecordFile(std::string_view dosPath,
                                                       std::size_t recordSize) override;
    Result<std::string> readFile(std::string_view dosPath, std::size_t limitBytes) override;
    Result<std::string> readFileThroughLinks(std::string_view dosPath,
                                             std::size_t limitBytes) override;
    Result<std::unique_ptr<FileBytes>> readWholeFile(std::string_view dosPath) override;
    /// A copy of the file's bytes at the open that remembers the file: it is no longer
    /// unchangedSinceOpen() once the file is changed, and an output's appendFrom takes the
    /// bytes from the file as it is then, as the system's copy does (the bytes the file has
    /// lost since from the copy).
    Result<std::unique_ptr<FileView>> viewWholeFile(std::string_view dosPath) override;
    Result<std::unique_ptr<OutputFile>> createReplacing(std::string_view targetPath,
                                                        std::string_view stagingPath) override;
    Result<void> writeScratchFile(std::string_view dosPath, std::string_view bytes) override;
    Result<std::unique_ptr<TemporaryLink>>
    makeTemporaryLink(std::string_view linkPath, std::string_view targetHostPath) override;
    Result<std::unique_ptr<OutputFile>> openAppend(std::string_view dosPath) override;
    Result<void> truncateFile(std::string_view dosPath, std::uint64_t sizeBytes) override;
    Result<FileIdentity> fileIdentity(std::string_view dosPath) override;
    /// The folder set by setCacheDirectory; empty at first, as for an environment naming none.
    std::string cacheDirectory() override { return cacheFolder; }
    Result<CalendarDate> modificationDate(std::string_view dosPath) override;
    Result<void> makeDirectory(std::string_view dosPath) override;
    Result<void> removeDirectory(std::string_view dosPath) override;
    Result<void> removeFile(std::string_view dosPath) override;
    OwnDirectoryRemoval removeOwnDirectory(std::string_view dosPath,
                                           std::span<const std::string_view> entryNames) override;
    bool isDirectory(std::string_view dosPath) override;
    /// A lock that holds nothing back (one process owns the disk), once the directory opens.
    Result<std::unique_ptr<DirectoryLock>> lockDirectory(std::string_view dosPath) override;
    /// A registry of this disk's own, of temporaryCapacity places, that removes as the POSIX
    /// one does (a file in a registered folder only while that is a real folder). The staging
    /// files, scratch files and links of this disk are not entered in it.
    Result<std::unique_ptr<Temporary>> registerTemporary(std::string_view dosPath,
                                                         TemporaryKind kind) override;
    void removeTemporaries() override;

    // The test's side.

    /// Makes path a file holding bytes, with the missing directories above it: an existing
    /// file (or the one a link leads to) is rewritten in place, as a truncating open does. A
    /// fixture failure when something else stands in the way.
    void writeFile(std::string_view path, std::string_view bytes);
    /// Makes the directory path with its missing parents; a fixture failure when a file stands
    /// in the way.
    void makeDirectories(std::string_view path);
    /// Makes a symbolic link at path that leads to target (relative to the link's directory
    /// unless absolute), which need not exist; a fixture failure when the name is taken.
    void makeLink(std::string_view path, std::string_view target);
    /// True when path names an entry of any kind (a link is not followed).
    bool exists(std::string_view path) const;
    /// The bytes of the file at path; a fixture failure (and empty) when there is none.
    std::string contents(std::string_view path) const;
    /// The bytes of the file at path, or none (no fixture failure).
    std::optional<std::string> tryContents(std::string_view path) const;
    /// Where the link at path leads, as it was made; none when path names no link.
    std::optional<std::string> linkTarget(std::string_view path) const;
    /// Everything below the directory dir, as paths relative to it in sorted order; a directory
    /// ends with "/", a link is listed and never followed (as the listFiles of temp_dir.h).
    std::vector<std::string> listFiles(std::string_view dir) const;
    /// Sets the modification stamp of what path names (a file, a directory) in seconds since
    /// 1970; a fixture failure when there is nothing.
    void setModified(std::string_view path, std::int64_t seconds);
    /// The modification stamp of what path names in seconds; a fixture failure (and -1) when
    /// there is nothing.
    std::int64_t modifiedSeconds(std::string_view path) const;
    /// Sets the clock that stamps every change from now on, in seconds since 1970.
    void setNow(std::int64_t seconds) { nowNanoseconds = seconds * nanosecondsPerSecond; }
    /// Sets what cacheDirectory() gives.
    void setCacheDirectory(std::string hostFolder) { cacheFolder = std::move(hostFolder); }
    /// From now on the commit of every output file fails with errorNumber (ENOSPC, say), as a
    /// full disk fails the sync or the close: a replacing file's staging file goes and its
    /// target stays as it was, an appended file keeps what was written. 0 ends it.
    void failCommits(int errorNumber) { commitFailure = errorNumber; }
    /// From now on every write to an output file or a scratch file fails with errorNumber
    /// (EIO, say) and adds nothing; an output file reports it at its commit. 0 ends it.
    void failWrites(int errorNumber) { writeFailure = errorNumber; }
    /// From now on every copy from a viewed file into an output file is refused with
    /// errorNumber (EXDEV, say), as by a kernel or file system without such copies: the output
    /// writes the bytes from the view instead. 0 ends it.
    void refuseFileCopies(int errorNumber) { copyRefusal = errorNumber; }
    /// Runs hook before each copy from a viewed file into an output file (a test changes the
    /// file part way with it); an empty hook ends it.
    void beforeEachFileCopy(std::function<void()> hook) { copyHook = std::move(hook); }
    /// The bytes that output files have taken from viewed files by copies so far (not through
    /// the program's writes).
    std::uint64_t fileCopiedBytes() const { return copiedBytes; }
    /// How many times the file at path (a host path, exact as written) was opened as a record
    /// file so far.
    int recordFileOpenings(std::string_view path) const {
        const auto found = recordOpenings.find(std::string(path));
        return found != recordOpenings.end() ? found->second : 0;
    }

private:
    friend class MemoryRecordFile;
    friend class MemoryFileOutput;
    friend class MemoryReplacingFile;
    friend class MemoryTemporaryLink;
    friend class MemoryTemporary;
    friend class MemoryFileView;

    static constexpr std::int64_t nanosecondsPerSecond = 1000000000;

    /// What an entry is.
    enum class Kind { File, Directory, Link };
    /// A file, a directory or a link; entries hold it shared, as do the files open on it.
    struct Node;

    /// What a host path leads to, or why it leads nowhere.
    struct Found {
        /// The entry named, after the links followed; null on failure.
        std::shared_ptr<Node> node;
        /// The error number of the failure; 0 when the entry was found.
        int error = 0;
    };
    /// The directory that holds the last component of a host path, and that component.
    struct Place {
        /// The directory; null on failure.
        std::shared_ptr<Node> folder;
        /// The last component, as written.
        std::string name;
        /// The error number of the failure (the leading components lead to no directory).
        int error = 0;
    };

    /// What hostPath names; followLast follows a link in its last component too. A path that
    /// ends in "/" must name a directory.
    Found lookup(std::string_view hostPath, bool followLast) const;
    /// Walks the components of path from the directories in chain (the current one last).
    Found walk(std::vector<std::shared_ptr<Node>>& chain, std::string_view path, bool followLast,
               int& hops) const;
    /// The directory holding the last component of hostPath, links in front followed.
    Place placeOf(std::string_view hostPath) const;
    /// The file hostPath leads to through links in its last component (itself when it is no
    /// link); none for a chain that does not end.
    std::optional<std::string> linkedFile(std::string hostPath) const;
    /// A new entry of kind, not in any directory yet, stamped now.
    std::shared_ptr<Node> newNode(Kind kind);
    /// Marks node changed now: its modification stamp is the clock, its change stamp the next
    /// count.
    void touch(Node& node);
    /// Gives node the next change stamp only (a rename, a stamp set by hand).
    void noteChange(Node& node);
    /// The regular file that dosPath leads to through links, or why there is none (EISDIR for
    /// a directory).
    Found regularFile(std::string_view dosPath, bool followLast);
    /// The host path of a directory: "." for the empty path.
    std::string directoryHostPath(std::string_view dosPath);

    /// The root directory.
    std::shared_ptr<Node> root;
    /// The current directory, absolute.
    std::string startupDirectory;
    /// What cacheDirectory() gives.
    std::string cacheFolder;
    /// The clock, in nanoseconds since 1970.
    std::int64_t nowNanoseconds = startSeconds * nanosecondsPerSecond;
    /// The last inode number given out.
    std::uint64_t lastInode = 0;
    /// The last change stamp given out.
    std::int64_t lastChange = 0;
    /// What every commit fails with; 0 for none.
    int commitFailure = 0;
    /// What every write fails with; 0 for none.
    int writeFailure = 0;
    /// The temporaries registered, in the order of their registration.
    std::vector<MemoryTemporary*> temporaries;
    /// What every copy from a viewed file is refused with; 0 for none.
    int copyRefusal = 0;
    /// What runs before each copy from a viewed file.
    std::function<void()> copyHook;
    /// The bytes copied from viewed files so far.
    std::uint64_t copiedBytes = 0;
    /// The record files opened so far, by host path.
    std::map<std::string, int> recordOpenings;
};

} // namespace vexlin

#endif
