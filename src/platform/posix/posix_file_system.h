#ifndef VEXLIN_PLATFORM_POSIX_POSIX_FILE_SYSTEM_H
#define VEXLIN_PLATFORM_POSIX_POSIX_FILE_SYSTEM_H

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "platform/file_system.h"

namespace vexlin {

class FolderNames;

/// The file system of the host under DOS conventions: "\" and "/" separate directories and a
/// component that does not exist as written is matched without regard to ASCII letter case.
/// The host path for a DOS-style path: separators become "/", and from the first component on,
/// each that does not exist as written is replaced by the first entry of its directory (in byte
/// order) equal to it ignoring ASCII case; after a component that matches nothing the rest is
/// kept as written. "." and ".." stay. An absolute path stays absolute, a relative one relative,
/// so it counts from the process's current directory. The folders read for the case-blind
/// lookup are kept for the object's life (FolderNames), so a folder is read once however many
/// of the names it holds are looked up in it, and again only for a name that may have come or
/// gone since.
class PosixFileSystem final : public FileSystem {
public:
    /// Takes the current directory as the start-up directory.
    PosixFileSystem();
    ~PosixFileSystem() override;
    PosixFileSystem(const PosixFileSystem&) = delete;
    PosixFileSystem& operator=(const PosixFileSystem&) = delete;

    std::string currentDirectory() override;
    std::string hostPath(std::string_view dosPath) override;
    Result<std::unique_ptr<RecordFile>> openRecordFile(std::string_view dosPath,
                                                       std::size_t recordSize) override;
    Result<std::string> readFile(std::string_view dosPath, std::size_t limitBytes) override;
    Result<std::string> readFileThroughLinks(std::string_view dosPath,
                                             std::size_t limitBytes) override;
    Result<std::unique_ptr<FileBytes>> readWholeFile(std::string_view dosPath) override;
    Result<std::unique_ptr<FileView>> viewWholeFile(std::string_view dosPath) override;
    Result<std::unique_ptr<OutputFile>> createReplacing(std::string_view targetPath,
                                                        std::string_view stagingPath) override;
    Result<void> writeScratchFile(std::string_view dosPath, std::string_view bytes) override;
    Result<std::unique_ptr<TemporaryLink>>
    makeTemporaryLink(std::string_view linkPath, std::string_view targetHostPath) override;
    Result<std::unique_ptr<OutputFile>> openAppend(std::string_view dosPath) override;
    Result<void> truncateFile(std::string_view dosPath, std::uint64_t sizeBytes) override;
    Result<FileIdentity> fileIdentity(std::string_view dosPath) override;
    std::string cacheDirectory() override;
    /// VEXLIN_READERS when it holds a whole number from 1 to maxConcurrentReads (1 reads one
    /// file after the other), defaultConcurrentReads otherwise.
    unsigned concurrentReads() override;
    /// The readers when VEXLIN_READERS names none: on a share with 2 ms per request "/A" of
    /// 2,000 archives takes 0.12x the serial time with 8, 0.06x with 16, 0.03x with 32; on a
    /// local disk 16 and more are alike. 16 keeps the descriptions held ahead few.
    static constexpr unsigned defaultConcurrentReads = 16;
    /// The most readers VEXLIN_READERS can ask for.
    static constexpr unsigned maxConcurrentReads = 64;
    Result<CalendarDate> modificationDate(std::string_view dosPath) override;
    Result<void> makeDirectory(std::string_view dosPath) override;
    Result<void> removeDirectory(std::string_view dosPath) override;
    Result<void> removeFile(std::string_view dosPath) override;
    OwnDirectoryRemoval removeOwnDirectory(std::string_view dosPath,
                                           std::span<const std::string_view> entryNames) override;
    /// The registry is the process's one (temporary_registry.h), whichever object registers.
    Result<std::unique_ptr<Temporary>> registerTemporary(std::string_view dosPath,
                                                         TemporaryKind kind) override;
    void removeTemporaries() override;
    bool isDirectory(std::string_view dosPath) override;
    Result<std::unique_ptr<DirectoryLock>> lockDirectory(std::string_view dosPath) override;
    Result<std::unique_ptr<DirectoryLock>> tryLock(std::string_view dosPath) override;

private:
    /// The host path of a directory: "." for the empty path.
    std::string directoryHostPath(std::string_view dosPath);
    /// Opens an existing entry that dosPath names, found as hostPath() finds it; flags never
    /// hold O_CREAT. A descriptor, or -1 with errno set.
    int openExisting(std::string_view dosPath, int flags);
    /// An existing regular file opened with flags, and its status.
    struct OpenRegular {
        int fd = -1;
        struct stat status {};
    };
    /// Opens the existing entry at dosPath with flags (which hold O_NONBLOCK, so that a FIFO
    /// never holds up the open) and takes its status; fails, with nothing left open, when it
    /// cannot be opened or is no regular file.
    Result<OpenRegular> openRegular(std::string_view dosPath, int flags);
    /// readFile and readFileThroughLinks: openFlags are added to those of a plain read.
    Result<std::string> readRegularFile(std::string_view dosPath, std::size_t limitBytes,
                                        int openFlags);

    std::string startupDirectory;
    /// The folders read for the case-blind lookup.
    std::unique_ptr<FolderNames> folderNames;
};

} // namespace vexlin

#endif
