#include "platform/posix/posix_output_files.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/posix/interrupt_state.h"
#include "platform/posix/posix_file_io.h"
#include "platform/posix/posix_file_view.h"
#include "platform/posix/temporary_registry.h"
#include "platform/threads.h"

namespace vexlin {

namespace {

/// Output is collected up to this size before it is written.
constexpr std::size_t outputBufferBytes = 64 * 1024;

/// A replacing file's written bytes are sent to the disk in pieces of this size.
constexpr std::uint64_t writebackBytes = 4 * 1024 * 1024;

/// A replacing file of more than earlySyncStartBytes is synced on the way as well, every time
/// earlySyncBytes more have been written. Each sync costs the disk a flush of its own: for a
/// listing of a few MiB (and the sync's cache) the flushes on the way cost more than the final
/// sync saves (/SYNC of 10,000 files with one record changed: 0.124 s against 0.085 s with
/// syncs from 2 MiB on), for one of tens of MiB they save most of the final wait.
constexpr std::uint64_t earlySyncStartBytes = 8 * 1024 * 1024;
constexpr std::uint64_t earlySyncBytes = 2 * 1024 * 1024;

/// What copies bytes from file to file inside the system: copy_file_range, or a test's stand-in.
std::atomic<FileRangeCopy> fileRangeCopy{nullptr};

/// What syncs a replacing file on the way: fdatasync, or a test's stand-in.
std::atomic<DataSync> dataSync{nullptr};

/// True for the failures of a copy inside the system that say only that it cannot be done here
/// (across file systems, a file system or kernel without it, a file it does not take): the
/// bytes are then written by the program.
bool copyRefused(int errorNumber) {
    return errorNumber == EXDEV || errorNumber == EOPNOTSUPP || errorNumber == ENOSYS ||
           errorNumber == EINVAL;
}

/// Syncs a file (fdatasync) on a thread of its own while the program goes on writing it. Writing
/// back the bytes (sync_file_range) does not put them to rest: that waits for the disk's own
/// flush, which a sync makes, and which under a virtual disk takes about as long as the host
/// needs to write them (1 ms per MiB on the machine of bench/README.md). Synced on the way, the
/// bytes written so far go to rest while the rest is made, and the sync at the end has only what
/// came since.
class SyncOnTheWay {
public:
    /// Syncs fd, which must stay open until stop() has returned, when asked.
    explicit SyncOnTheWay(int syncedFd) : fd(syncedFd) {
        thread = startSignalFreeThread([this] { serve(); });
    }
    ~SyncOnTheWay() { stop(); }
    SyncOnTheWay(const SyncOnTheWay&) = delete;
    SyncOnTheWay& operator=(const SyncOnTheWay&) = delete;

    /// Asks for a sync of what the file holds now; asked while one runs, it follows that one.
    void request() {
        const std::lock_guard<std::mutex> lock(mutex);
        wanted = true;
        changed.notify_one();
    }

    /// Waits for the sync in progress, if any, and ends the thread; a sync asked for and not
    /// begun is left to the caller's own. The error number of the first sync that failed, 0
    /// when none did.
    int stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            changed.notify_one();
        }
        if (thread.joinable()) {
            thread.join();
        }
        return firstError;
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return wanted || stopping; });
            if (stopping) {
                return;
            }
            wanted = false;
            lock.unlock();
            // A failure is kept for the caller: the system reports a lost write to one sync
            // only, so the sync at the end might not see it again.
            DataSync sync = dataSync.load();
            if (sync == nullptr) {
                sync = fdatasync;
            }
            const int error = sync(fd) == 0 ? 0 : errno;
            lock.lock();
            if (firstError == 0) {
                firstError = error;
            }
        }
    }

    int fd = -1;
    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = false;
    bool stopping = false;
    int firstError = 0;
    std::thread thread;
};

/// Output collected in memory and written to a descriptor it owns; remembers the first error.
class BufferedOutput : public OutputFile {
public:
    void write(std::string_view bytes) override {
        if (fd < 0 || firstError != 0) {
            return;
        }
        if (buffer.size() + bytes.size() < outputBufferBytes) {
            buffer += bytes;
            return;
        }
        if (bytes.size() < outputBufferBytes) {
            buffer += bytes;
            writeBuffer();
            return;
        }
        // A piece as large as the buffer is written from where it lies, not copied first.
        writeBuffer();
        writeOut(bytes);
    }

    void appendFrom(const FileBytes& source, std::size_t offset, std::size_t lengthBytes) override {
        const int sourceFd = fileViewDescriptor(source);
        if (sourceFd < 0) {
            write(source.bytes().substr(offset, lengthBytes));
            return;
        }
        if (!copiesInSystem || fd < 0 || firstError != 0) {
            writeThroughBuffer(source.bytes().substr(offset, lengthBytes));
            return;
        }
        writeBuffer();
        FileRangeCopy copy = fileRangeCopy.load();
        if (copy == nullptr) {
            copy = copy_file_range;
        }
        auto from = static_cast<off64_t>(offset);
        std::size_t left = lengthBytes;
        while (left > 0) {
            const ssize_t copied = copy(sourceFd, &from, fd, nullptr, left, 0);
            if (copied > 0) {
                left -= static_cast<std::size_t>(copied);
                noteWritten(static_cast<std::size_t>(copied));
                continue;
            }
            if (copied < 0 && errno == EINTR) {
                continue;
            }
            if (copied < 0 && !copyRefused(errno)) {
                noteError(errno);
                return;
            }
            // Refused, or the file ends before the range does (cut short since it was mapped):
            // the rest is written from the bytes in memory.
            copiesInSystem = copiesInSystem && copied == 0;
            break;
        }
        writeThroughBuffer(source.bytes().substr(offset + lengthBytes - left, left));
    }

private:
    /// Writes bytes of a mapped file through the buffer, in pieces smaller than it: the program
    /// reads them itself, so that a page the file no longer has meets the mapping's repair
    /// (posix_file_view) rather than failing the write with EFAULT.
    void writeThroughBuffer(std::string_view bytes) {
        constexpr std::size_t pieceBytes = outputBufferBytes / 2;
        for (std::size_t done = 0; done < bytes.size(); done += pieceBytes) {
            write(bytes.substr(done, pieceBytes));
        }
    }

protected:
    /// The error number of the first failure, 0 when there was none.
    int errorNumber() const { return firstError; }

    /// The result of the writes so far.
    Result<void> outcome() const {
        return firstError == 0 ? Result<void>() : Result<void>(SystemError{firstError});
    }

    BufferedOutput() = default;
    ~BufferedOutput() override {
        stopSyncs();
        if (fd >= 0) {
            close(fd);
        }
    }
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    void noteError(int errorNumber) {
        if (firstError == 0) {
            firstError = errorNumber != 0 ? errorNumber : EIO;
        }
    }

    void writeBuffer() {
        writeOut(buffer);
        buffer.clear();
    }

    /// Writes bytes to the file, retrying interrupted writes; errors are noted.
    void writeOut(std::string_view bytes) {
        // After the first error nothing more is written: the file is not whole either way.
        if (firstError != 0) {
            return;
        }
        const std::size_t written = writeFully(fd, bytes);
        if (written < bytes.size()) {
            noteError(errno);
        }
        noteWritten(written);
    }

    /// Counts bytes that reached the file; a replacing file sends them to the disk in pieces.
    void noteWritten(std::size_t written) {
        writtenBytes += written;
        if (startsWriteback && writtenBytes - writebackFrom >= writebackBytes) {
            // The disk starts on what is written while the rest is still being made, so the
            // sync at the end has little left to wait for. Only a start: commit() still syncs.
            sync_file_range(fd, static_cast<off_t>(writebackFrom),
                            static_cast<off_t>(writtenBytes - writebackFrom),
                            SYNC_FILE_RANGE_WRITE);
            writebackFrom = writtenBytes;
        }
        if (syncsOnTheWay && writtenBytes >= earlySyncStartBytes &&
            writtenBytes - syncedUpTo >= earlySyncBytes) {
            syncedUpTo = writtenBytes;
            if (!syncs) {
                try {
                    syncs = std::make_unique<SyncOnTheWay>(fd);
                } catch (const std::system_error&) {
                    // Without a thread the file is synced at the end only, as a small one is.
                    syncsOnTheWay = false;
                    return;
                }
            }
            syncs->request();
        }
    }

    /// Ends the syncs on the way, noting the first failure; the descriptor may be closed then.
    void stopSyncs() {
        if (syncs) {
            if (const int error = syncs->stop(); error != 0) {
                noteError(error);
            }
            syncs.reset();
        }
    }

    /// Writes out the buffer, syncs and closes; errors are noted.
    void finish() {
        writeBuffer();
        stopSyncs();
        if (fsync(fd) != 0) {
            noteError(errno);
        }
        if (close(fd) != 0) {
            noteError(errno);
        }
        fd = -1;
    }

    int fd = -1;
    bool finished = false;
    /// Set for a file written from its start: its written bytes are sent to the disk on the way,
    /// and synced on the way while syncsOnTheWay stays set.
    bool startsWriteback = false;
    bool syncsOnTheWay = false;

private:
    std::string buffer;
    int firstError = 0;
    /// Cleared when the system has refused a copy from file to file: the rest are written.
    bool copiesInSystem = true;
    std::uint64_t writtenBytes = 0;
    std::uint64_t writebackFrom = 0;
    std::uint64_t syncedUpTo = 0;
    std::unique_ptr<SyncOnTheWay> syncs;
};

/// A file written under a staging name and renamed over its target by commit().
class ReplacingFile final : public BufferedOutput {
public:
    ReplacingFile(std::string targetHostPath, std::string stagingHostPath)
        : target(std::move(targetHostPath)), staging(std::move(stagingHostPath)) {
        startsWriteback = true;
        syncsOnTheWay = true;
    }

    // An unfinished staging file is closed here and then removed by its registry entry.
    ~ReplacingFile() override {
        stopSyncs();
        if (!finished && fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    /// Creates the staging file; false (nothing left behind) when it cannot be created.
    bool open() {
        // Registered and made as one step, so an interrupt never leaves it behind; a file that
        // cannot be registered for its removal is not made at all.
        const InterruptBlock block;
        if (!entry.add(staging, TemporaryKind::File)) {
            return false;
        }
        fd = createStaging();
        if (fd < 0) {
            // Whatever stands at the name is not this file's: the registration ends, unremoved.
            const int error = errno;
            entry.keep();
            errno = error;
            return false;
        }
        struct stat targetStatus {};
        if (stat(target.c_str(), &targetStatus) == 0 && S_ISREG(targetStatus.st_mode)) {
            fchmod(fd, targetStatus.st_mode & 07777);
        }
        return true;
    }

    Result<void> commit() override {
        if (finished) {
            return outcome();
        }
        finished = true;
        finish();
        if (errorNumber() == 0 && rename(staging.c_str(), target.c_str()) != 0) {
            noteError(errno);
        }
        if (errorNumber() != 0) {
            entry.remove();
        } else {
            entry.keep();
        }
        return outcome();
    }

private:
    /// Creates the staging file as a new entry and returns its descriptor (-1, errno set). A
    /// regular file at its name is what a killed run left, and is replaced: unlinked rather
    /// than truncated, so that a file linked to it elsewhere keeps its bytes. Anything else
    /// there, a symbolic link above all, could lead the writes out of the folder: it stays, and
    /// the creation fails with EEXIST.
    int createStaging() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int created =
                ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (created >= 0 || errno != EEXIST) {
                return created;
            }
            struct stat status {};
            if (lstat(staging.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                unlink(staging.c_str()) != 0) {
                break;
            }
        }
        errno = EEXIST;
        return -1;
    }

    std::string target;
    std::string staging;
    /// The staging file's place in the registry of temporaries.
    TemporaryEntry entry;
};

/// An existing file extended at its end.
class AppendingFile final : public BufferedOutput {
public:
    explicit AppendingFile(int openFd) { fd = openFd; }

    ~AppendingFile() override {
        if (!finished) {
            // Like a DOS close: what was written stays.
            writeBuffer();
        }
    }
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;

    Result<void> commit() override {
        if (!finished) {
            finished = true;
            finish();
        }
        return outcome();
    }
};

} // namespace

std::unique_ptr<OutputFile> makeReplacingFile(std::string targetHostPath,
                                              std::string stagingHostPath) {
    auto file =
        std::make_unique<ReplacingFile>(std::move(targetHostPath), std::move(stagingHostPath));
    if (!file->open()) {
        return nullptr;
    }
    return file;
}

std::unique_ptr<OutputFile> makeAppendingFile(int fd) {
    return std::make_unique<AppendingFile>(fd);
}

void useFileRangeCopy(FileRangeCopy copy) {
    fileRangeCopy.store(copy);
}

void useDataSync(DataSync sync) {
    dataSync.store(sync);
}

} // namespace vexlin
