#ifndef VEXLIN_PLATFORM_FILE_SYSTEM_H
#define VEXLIN_PLATFORM_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/result.h"
#include "platform/temporaries.h"

namespace vexlin {

/// A file of fixed-size records, opened for reading. Its records are those of its size at open;
/// when a read finds that the file has become shorter since, the file ends there.
class RecordFile {
public:
    virtual ~RecordFile() = default;
    /// Reads the record at the current position into buffer (one record size long) and moves on
    /// by the bytes read. A last record that was short at open is read with the bytes it lacks
    /// set to zero, and at the end the buffer is zeroed. A record that the file no longer holds
    /// as it did at open is not read: the buffer is left as it is and the file ends at the
    /// current position. Returns the number of bytes read from the file.
    virtual std::size_t readNext(std::span<std::uint8_t> buffer) = 0;
    /// Reads up to buffer.size() bytes from byte offset, leaving the record position as it is;
    /// the number read, fewer only where the file ends (or a read fails).
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    /// Positions at record index (counted from 0); false when the index lies outside the file's
    /// whole records.
    virtual bool seekRecord(std::int64_t index) = 0;
    /// True when there is no further record to read: the current byte position has reached the
    /// file's size at open, or the file has become shorter and no longer holds the next record.
    virtual bool atEnd() = 0;
    /// The number of whole records in the file.
    virtual std::int64_t wholeRecordCount() = 0;
};

class FileBytes;

/// A file being written. Writes are buffered; failures are collected and reported by commit().
class OutputFile {
public:
    virtual ~OutputFile() = default;
    /// Appends bytes.
    virtual void write(std::string_view bytes) = 0;
    /// Appends lengthBytes of source's bytes from byte offset (the range must lie within
    /// source.bytes()). A file written to disk takes them from source's file inside the system
    /// where it can (source from viewWholeFile), without passing them through the program;
    /// elsewhere, and where the system refuses such a copy, they are written from
    /// source.bytes(). When the file has become shorter meanwhile, the bytes it no longer holds
    /// come from source.bytes() too, and source no longer is unchangedSinceOpen().
    virtual void appendFrom(const FileBytes& source, std::size_t offset, std::size_t lengthBytes);
    /// Writes out what is buffered and finishes the file: a replacing file is synced and renamed
    /// over its target, an appended file is closed. Fails with the first failure of any write so
    /// far or of the finish. A replacing file that is destroyed uncommitted is removed, its
    /// target untouched.
    virtual Result<void> commit() = 0;
};

/// An advisory lock that is held until the object is destroyed.
class DirectoryLock {
public:
    virtual ~DirectoryLock() = default;
};

/// The bytes of a file read whole, held until the object is destroyed.
class FileBytes {
public:
    virtual ~FileBytes() = default;
    /// The bytes read.
    virtual std::string_view bytes() const = 0;
};

/// The bytes of a file as they lie in the file, with the file kept open until the object is
/// destroyed, so that an output can take them from the file itself (OutputFile::appendFrom).
/// Other programs may change the file meanwhile; unchangedSinceOpen() tells whether they did.
class FileView : public FileBytes {
public:
    /// True while the file is as it was when it was opened: the same size, neither written nor
    /// cut short since. Only then are bytes() and what appendFrom takes from the file the same
    /// bytes; after a change, bytes() may hold some of the new bytes, and zeros where the file
    /// was cut short, so whatever was made from them is to be made again from a copy
    /// (readWholeFile).
    virtual bool unchangedSinceOpen() const = 0;
};

/// A symbolic link that is registered as a temporary (temporaries.h) while it exists, and
/// removed when the object is destroyed.
class TemporaryLink {
public:
    virtual ~TemporaryLink() = default;
};

/// What removeOwnDirectory found at a directory's name and did with it.
enum class OwnDirectoryRemoval {
    Absent,        ///< nothing stood there
    Removed,       ///< a directory stood there and is gone, with the named entries in it
    NotEmpty,      ///< a directory stands there that holds other entries too; it stays
    NotADirectory, ///< something else stands there (a symbolic link, a file): it is left alone
};

/// What tells one state of a file from another: the file (device and inode), its size and its
/// modification and status-change times in nanoseconds. A write, a copy over it, a rename of
/// another file to its name or a change of its times gives another identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t sizeBytes = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// Files and directories named by DOS-style paths: "\" and "/" both separate directories, and a
/// name that does not exist as written is looked up without regard to letter case, component by
/// component. Relative paths count from the directory that was current at start-up.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    /// The directory current at program start, as an absolute host path.
    virtual std::string currentDirectory() = 0;
    /// The host path that a DOS-style path names (existing entries found case-blind; a missing
    /// last component kept as written).
    virtual std::string hostPath(std::string_view dosPath) = 0;
    /// Opens a record file for reading; fails when it cannot be opened or is not a regular file.
    virtual Result<std::unique_ptr<RecordFile>> openRecordFile(std::string_view dosPath,
                                                               std::size_t recordSize) = 0;
    /// Reads at most limitBytes of a regular file, never following a symbolic link in its last
    /// component; fails when it cannot be opened or is not a regular file.
    virtual Result<std::string> readFile(std::string_view dosPath, std::size_t limitBytes) = 0;
    /// Reads at most limitBytes of a regular file as readFile does, but through symbolic links:
    /// for a file the sysop names (the external header), which may be a link to a copy kept
    /// elsewhere.
    virtual Result<std::string> readFileThroughLinks(std::string_view dosPath,
                                                     std::size_t limitBytes) = 0;
    /// Reads all of a regular file, through symbolic links (it is the listing, which the sysop
    /// names), into memory of its own that suits a large file (nothing in it is cleared or
    /// copied twice); fails when the file cannot be opened or is not a regular file.
    virtual Result<std::unique_ptr<FileBytes>> readWholeFile(std::string_view dosPath) = 0;
    /// Opens all of a regular file as readWholeFile does (through symbolic links), but reads
    /// nothing into memory of the program's own: its bytes are seen where the system holds them
    /// (a large listing is neither cleared nor copied first), and an output can copy them from
    /// the file (OutputFile::appendFrom). This default reads a copy, which never changes.
    virtual Result<std::unique_ptr<FileView>> viewWholeFile(std::string_view dosPath);
    /// Starts a file that will replace target: it is written under stagingPath beside it and
    /// renamed over target by commit(). A target that is a symbolic link stays a link: the file
    /// it leads to (which need not exist yet) is replaced, from a staging file of the staging
    /// path's name beside that file. A regular file at the staging name (left by a killed run)
    /// is replaced; anything else there, a link above all, stays and fails the creation.
    virtual Result<std::unique_ptr<OutputFile>> createReplacing(std::string_view targetPath,
                                                                std::string_view stagingPath) = 0;
    /// Writes bytes as a new file that is needed only for a moment: no sync, no staging name.
    /// Never replaces an existing entry or follows a link; fails (nothing left behind) when the
    /// file cannot be created or written whole. It is a registered temporary while it is being
    /// written; once whole it is the caller's.
    virtual Result<void> writeScratchFile(std::string_view dosPath, std::string_view bytes) = 0;
    /// Makes a symbolic link at linkPath (a new entry) that points to targetHostPath.
    virtual Result<std::unique_ptr<TemporaryLink>>
    makeTemporaryLink(std::string_view linkPath, std::string_view targetHostPath) = 0;
    /// Opens an existing regular file for appending, through symbolic links, without waiting:
    /// fails when it does not exist, cannot be opened or is anything else (a FIFO, a folder).
    virtual Result<std::unique_ptr<OutputFile>> openAppend(std::string_view dosPath) = 0;
    /// Cuts an existing regular file (through symbolic links) to sizeBytes.
    virtual Result<void> truncateFile(std::string_view dosPath, std::uint64_t sizeBytes) = 0;
    /// The identity of a regular file, through symbolic links; fails when there is none.
    virtual Result<FileIdentity> fileIdentity(std::string_view dosPath) = 0;
    /// The folder where this user's programs keep what they can make again (XDG_CACHE_HOME, or
    /// .cache in the home folder), as a host path; empty when the environment names none.
    virtual std::string cacheDirectory() = 0;
    /// How many files may be read at once from threads of their own: 1 for a file system that
    /// is to be used from one thread only (the reads then go one after the other, on the
    /// caller's thread).
    virtual unsigned concurrentReads() { return 1; }
    /// The date part of a file's last-change stamp, in local time; fails when there is no file.
    virtual Result<CalendarDate> modificationDate(std::string_view dosPath) = 0;
    /// Creates a directory; fails when it cannot be created (it exists already, for instance).
    virtual Result<void> makeDirectory(std::string_view dosPath) = 0;
    /// Removes an empty directory.
    virtual Result<void> removeDirectory(std::string_view dosPath) = 0;
    /// Deletes a file (never a directory), read-only or not.
    virtual Result<void> removeFile(std::string_view dosPath) = 0;
    /// Removes a directory the program keeps for itself, with the entries in it whose names
    /// equal one of entryNames ignoring letter case (files and links, which are never followed;
    /// never a directory). Only a real directory is touched: a symbolic link at its name, or
    /// anything else that is no directory, stays as it is with all it leads to, and the entries
    /// are removed through the directory opened without following a link.
    virtual OwnDirectoryRemoval
    removeOwnDirectory(std::string_view dosPath, std::span<const std::string_view> entryNames) = 0;
    /// Registers the temporary file or folder at dosPath (found as hostPath finds it) with the
    /// run, just before the caller makes it or has a tool make it: until the object returned
    /// removes it or keeps it, removeTemporaries() and an interrupt remove it too, and so does
    /// the end of the object. Fails with EMFILE when temporaryCapacity temporaries are
    /// registered already, so that nothing is made that nobody would remove. The staging files,
    /// scratch files and links this interface makes register themselves.
    virtual Result<std::unique_ptr<Temporary>> registerTemporary(std::string_view dosPath,
                                                                 TemporaryKind kind) = 0;
    /// Removes every temporary still registered, files before the folders they lie in, as an
    /// interrupt does; their owners then find them gone. The end of every run calls it.
    virtual void removeTemporaries() = 0;
    /// True when the path names an existing directory.
    virtual bool isDirectory(std::string_view dosPath) = 0;
    /// Takes an exclusive advisory lock on a directory, waiting while another process holds it;
    /// fails when the directory cannot be opened.
    virtual Result<std::unique_ptr<DirectoryLock>> lockDirectory(std::string_view dosPath) = 0;
    /// Takes the lock of lockDirectory on a directory or a file (never written) only when no
    /// other process holds it: fails with EWOULDBLOCK while one does. A file system that knows
    /// no other processes takes the lock as lockDirectory does.
    virtual Result<std::unique_ptr<DirectoryLock>> tryLock(std::string_view dosPath) {
        return lockDirectory(dosPath);
    }
};

/// The host path that dosPath names as an absolute path, for the messages that name a file: a
/// relative one counts from the directory current at start-up.
inline std::string absoluteHostPath(FileSystem& fileSystem, std::string_view dosPath) {
    std::string host = fileSystem.hostPath(dosPath);
    if (host.empty() || host.front() != '/') {
        host = fileSystem.currentDirectory() + (host.empty() ? "" : "/" + host);
    }
    return host;
}

} // namespace vexlin

#endif
