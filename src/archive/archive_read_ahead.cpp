#include "archive/archive_read_ahead.h"

#include <algorithm>
#include <new>
#include <utility>

#include "archive/byte_source.h"

namespace vexlin {

namespace {

/// The records read ahead for each reader: a reader that finishes finds the next archive
/// already waiting, and the writer does not wait for a slow one while the others are idle. At
/// most this many descriptions per reader (each at most the DIZ limit) are held at once.
constexpr std::size_t recordsPerReader = 2;

} // namespace

InProcessDiz readDizInProcess(FileSystem& fileSystem, const std::string& archivePath,
                              ArchiveKind kind, std::size_t limitBytes) {
    // Only a regular file is read as an archive: the readers would wait forever on a FIFO
    // standing at the archive's name.
    const Result<std::unique_ptr<RecordFile>> archive = fileSystem.openRecordFile(archivePath, 1);
    if (!archive) {
        return InProcessDiz{};
    }
    RecordFileBytes bytes(*archive);
    return InProcessDiz{true, archiveFormat(kind).readDiz(bytes, limitBytes), std::nullopt,
                        std::nullopt};
}

ArchiveReadAhead::ArchiveReadAhead(FileSystem& fileSystem, std::size_t limitBytes,
                                   bool withIdentities)
    : files(fileSystem), limit(limitBytes), identities(withIdentities),
      readAheadRecords(
          fileSystem.concurrentReads() > 1 ? fileSystem.concurrentReads() * recordsPerReader : 0),
      pool(ReaderPool::threadsFor(fileSystem.concurrentReads())) {}

ArchiveReadAhead::~ArchiveReadAhead() = default;

void ArchiveReadAhead::begin(const std::string& archivePath, ArchiveKind kind) {
    auto found = std::make_shared<std::optional<InProcessDiz>>();
    auto job = pool.start([this, found, archivePath, kind] {
        const auto identity = [&] { return files.fileIdentity(archivePath).valueIfAny(); };
        try {
            const std::optional<FileIdentity> before = identities ? identity() : std::nullopt;
            *found = readDizInProcess(files, archivePath, kind, limit);
            (*found)->before = before;
            (*found)->after = identities ? identity() : std::nullopt;
        } catch (const std::bad_alloc&) {
            // Left empty: the writer reads the archive itself and meets the same shortage
            // where a run handles it.
            found->reset();
        }
    });
    pending.push_back(Pending{archivePath, kind, std::move(found), std::move(job)});
}

std::optional<InProcessDiz> ArchiveReadAhead::take(const std::string& archivePath,
                                                   ArchiveKind kind) {
    // The first read of this archive begun; the others stay for the entries they were begun
    // for (a writer that takes a description from elsewhere, a sync's cache, asks for reads it
    // never began).
    const auto found = std::find_if(pending.begin(), pending.end(), [&](const Pending& read) {
        return read.path == archivePath && read.kind == kind;
    });
    if (found == pending.end()) {
        return std::nullopt;
    }
    Pending read = std::move(*found);
    pending.erase(found);
    pool.finish(*read.job);
    return std::move(*read.found);
}

} // namespace vexlin
