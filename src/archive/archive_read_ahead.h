#ifndef VEXLIN_ARCHIVE_ARCHIVE_READ_AHEAD_H
#define VEXLIN_ARCHIVE_ARCHIVE_READ_AHEAD_H

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive_formats.h"
#include "archive/reader_pool.h"
#include "platform/file_system.h"

namespace vexlin {

/// What the program's own reader of an archive's format found in it: whether the archive could
/// be opened as a regular file, and the reader's answer when it could.
struct InProcessDiz {
    bool opened = false;
    DizRead read;
    /// When the read ahead was asked for them, the archive's identity just before the read and
    /// just after it (none where no regular file stood): equal when the read is of one state of
    /// the archive.
    std::optional<FileIdentity> before;
    std::optional<FileIdentity> after;
};

/// Opens the archive at archivePath (a DOS path) as a regular file and reads its FILE_ID.DIZ
/// with the reader of kind's format, at most limitBytes of it. Touches nothing but the file
/// system, so reads of different archives may run at once.
InProcessDiz readDizInProcess(FileSystem& fileSystem, const std::string& archivePath,
                              ArchiveKind kind, std::size_t limitBytes);

/// The in-process reads of the archives a listing is about to take its descriptions from,
/// begun ahead of the writer on a pool of reader threads, and taken as the writer reaches their
/// entries. With one reader the pool has no thread of its own and each read runs when it is taken,
/// which is reading one archive after the other.
class ArchiveReadAhead {
public:
    /// A read ahead for fileSystem with its readers (FileSystem::concurrentReads), reading at
    /// most limitBytes of each FILE_ID.DIZ; withIdentities takes each archive's identity before
    /// and after its read.
    ArchiveReadAhead(FileSystem& fileSystem, std::size_t limitBytes, bool withIdentities = false);
    ArchiveReadAhead(const ArchiveReadAhead&) = delete;
    ArchiveReadAhead& operator=(const ArchiveReadAhead&) = delete;
    ~ArchiveReadAhead();

    /// How many records the writer is to read ahead of the one it writes: enough to keep every
    /// reader busy, few enough that the descriptions held stay small. 0 with one reader.
    std::size_t window() const { return readAheadRecords; }
    /// Begins the read of the archive at archivePath.
    void begin(const std::string& archivePath, ArchiveKind kind);
    /// The read of archivePath of kind begun first and not taken yet, waiting until it is done;
    /// none when no such read was begun (the other reads stay), or when it could not be made.
    std::optional<InProcessDiz> take(const std::string& archivePath, ArchiveKind kind);

private:
    /// One read begun.
    struct Pending {
        std::string path;
        ArchiveKind kind;
        /// The read's outcome once done; empty when the read could not be made.
        std::shared_ptr<std::optional<InProcessDiz>> found;
        std::shared_ptr<ReaderPool::Job> job;
    };

    FileSystem& files;
    std::size_t limit;
    bool identities;
    std::size_t readAheadRecords;
    std::deque<Pending> pending;
    // Last, so that it stops, and its running reads end, before what they write into goes.
    ReaderPool pool;
};

} // namespace vexlin

#endif
