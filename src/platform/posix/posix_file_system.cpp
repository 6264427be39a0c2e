#include "platform/posix/posix_file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/interrupts.h"
#include "platform/posix/interrupt_state.h"
#include "platform/posix/posix_clock.h"

namespace vexlin {

namespace {

/// Output is collected up to this size before it is written.
constexpr std::size_t outputBufferBytes = 64 * 1024;

/// A replacing file's written bytes are sent to the disk in pieces of this size.
constexpr std::uint64_t writebackBytes = 4 * 1024 * 1024;

/// The span of a record file that one read brings in.
constexpr std::size_t recordWindowBytes = 64 * 1024;

bool isSeparator(char character) {
    return character == '\\' || character == '/';
}

char asciiLower(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

std::string joinPath(const std::string& directory, std::string_view name) {
    if (directory.empty()) {
        return std::string(name);
    }
    if (directory.back() == '/') {
        return directory + std::string(name);
    }
    return directory + "/" + std::string(name);
}

bool entryExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool isDotComponent(std::string_view component) {
    return component == "." || component == "..";
}

/// The components of a DOS path in order, empty ones (from runs of separators) left out.
std::vector<std::string_view> dosComponents(std::string_view dosPath) {
    std::vector<std::string_view> components;
    std::size_t position = 0;
    while (position < dosPath.size()) {
        while (position < dosPath.size() && isSeparator(dosPath[position])) {
            ++position;
        }
        std::size_t end = position;
        while (end < dosPath.size() && !isSeparator(dosPath[end])) {
            ++end;
        }
        if (end == position) {
            break;
        }
        components.push_back(dosPath.substr(position, end - position));
        position = end;
    }
    return components;
}

/// The components joined as written: the host path when every one of them exists so.
std::string joinedAsWritten(bool absolute, std::span<const std::string_view> components) {
    std::string result = absolute ? "/" : "";
    for (const std::string_view component : components) {
        result = joinPath(result, component);
    }
    return result;
}

/// What the case-blind lookup gives for dosPath when every component exists as written.
std::string writtenHostPath(std::string_view dosPath) {
    std::string result = joinedAsWritten(isSeparator(dosPath.front()), dosComponents(dosPath));
    if (isSeparator(dosPath.back()) && result.back() != '/') {
        result += '/';
    }
    return result;
}

/// Writes all of bytes to fd, retrying interrupted writes; false when a write fails.
bool writeFully(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

/// What a search of a directory for the case variants of a name found.
struct CaseBlindSearch {
    /// False when the directory could not be read.
    bool read = false;
    /// The first entry, in byte order, that equals the name ignoring ASCII case.
    std::optional<std::string> match;
};

/// Searches directory for the entries that equal name ignoring ASCII case.
CaseBlindSearch searchCaseBlind(const std::string& directory, std::string_view name) {
    CaseBlindSearch search;
    const int fd = ::open(directory.empty() ? "." : directory.c_str(),
                          O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return search;
    }
    search.read = true;
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view entryName(entry->d_name);
            if (entryName == "." || entryName == "..") {
                continue;
            }
            // std::string compares as unsigned bytes, the order the choice must not depend on
            // the directory's own order.
            if (equalIgnoringAsciiCase(entryName, name) &&
                (!search.match || entryName < *search.match)) {
                search.match = std::string(entryName);
            }
        }
    }
    close(fd);
    return search;
}

/// The first entry of directory, in byte order, that equals name ignoring ASCII case.
std::optional<std::string> caseBlindEntry(const std::string& directory, std::string_view name) {
    return searchCaseBlind(directory, name).match;
}

/// Reads up to buffer.size() bytes at offset, retrying interrupted reads; the number read.
std::size_t preadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t result =
            pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            break;
        }
        got += static_cast<std::size_t>(result);
    }
    return got;
}

/// A record file read with pread from a descriptor it owns. Records are read through a window
/// of recordWindowBytes, so reading a file record by record costs one read per window.
class PosixRecordFile final : public RecordFile {
public:
    PosixRecordFile(int openFd, std::size_t recordSize, std::uint64_t fileBytes)
        : fd(openFd), recordBytes(recordSize), sizeBytes(fileBytes) {}
    ~PosixRecordFile() override { close(fd); }
    PosixRecordFile(const PosixRecordFile&) = delete;
    PosixRecordFile& operator=(const PosixRecordFile&) = delete;

    std::size_t readNext(std::span<std::uint8_t> buffer) override {
        const std::size_t got = readThroughWindow(buffer);
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
        position += got;
        return got;
    }

    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return preadFully(fd, offset, buffer);
    }

    bool seekRecord(std::int64_t index) override {
        if (index < 0 || static_cast<std::uint64_t>(index) >= sizeBytes / recordBytes) {
            return false;
        }
        // index is below size / recordBytes, so the product stays below the size.
        position = static_cast<std::uint64_t>(index) * recordBytes;
        return true;
    }

    bool atEnd() override { return position >= sizeBytes; }

    std::int64_t wholeRecordCount() override {
        return static_cast<std::int64_t>(sizeBytes / recordBytes);
    }

private:
    /// Copies the bytes at the current position into buffer from the window, moving the window
    /// there first when it does not hold them all; the number of bytes the file has there.
    std::size_t readThroughWindow(std::span<std::uint8_t> buffer) {
        if (buffer.size() > recordWindowBytes) {
            return preadFully(fd, position, buffer);
        }
        const bool inWindow =
            position >= windowStart && position - windowStart + buffer.size() <= windowFilled;
        if (!inWindow) {
            window.resize(recordWindowBytes);
            windowStart = position;
            windowFilled = preadFully(fd, position, window);
        }
        const std::size_t offset = static_cast<std::size_t>(position - windowStart);
        const std::size_t got =
            std::min(buffer.size(), windowFilled - std::min(offset, windowFilled));
        std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(offset), got, buffer.begin());
        return got;
    }

    int fd = -1;
    // Unsigned 64-bit throughout: no record size or index can overflow the arithmetic.
    std::uint64_t recordBytes = 1;
    std::uint64_t sizeBytes = 0;
    std::uint64_t position = 0;
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;
    std::size_t windowFilled = 0;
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

    int errorNumber() const override { return firstError; }

protected:
    BufferedOutput() = default;
    ~BufferedOutput() override {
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
        std::size_t written = 0;
        while (written < bytes.size() && firstError == 0) {
            const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result < 0) {
                noteError(errno);
            } else if (result == 0) {
                noteError(EIO);
            } else {
                written += static_cast<std::size_t>(result);
            }
        }
        writtenBytes += written;
        if (startsWriteback && writtenBytes - writebackFrom >= writebackBytes) {
            // The disk starts on what is written while the rest is still being made, so the
            // sync at the end has little left to wait for. Only a start: commit() still syncs.
            sync_file_range(fd, static_cast<off_t>(writebackFrom),
                            static_cast<off_t>(writtenBytes - writebackFrom),
                            SYNC_FILE_RANGE_WRITE);
            writebackFrom = writtenBytes;
        }
    }

    /// Writes out the buffer, syncs and closes; errors are noted.
    void finish() {
        writeBuffer();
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
    /// Set for a file written from its start: its written bytes are sent to the disk on the way.
    bool startsWriteback = false;

private:
    std::string buffer;
    int firstError = 0;
    std::uint64_t writtenBytes = 0;
    std::uint64_t writebackFrom = 0;
};

/// A file written under a staging name and renamed over its target by commit().
class ReplacingFile final : public BufferedOutput {
public:
    ReplacingFile(std::string targetHostPath, std::string stagingHostPath)
        : target(std::move(targetHostPath)), staging(std::move(stagingHostPath)) {
        startsWriteback = true;
    }

    ~ReplacingFile() override {
        if (!finished && fd >= 0) {
            close(fd);
            fd = -1;
            unlink(staging.c_str());
        }
        releaseSlot();
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    /// Creates the staging file; false (nothing left behind) when it cannot be created.
    bool open() {
        // Registered before the file exists, so an interrupt never leaves it behind.
        if (!interruptCleanupInUse(InterruptCleanupSlot::StagingFile)) {
            slot = InterruptCleanupSlot::StagingFile;
        } else if (!interruptCleanupInUse(InterruptCleanupSlot::SecondStaging)) {
            slot = InterruptCleanupSlot::SecondStaging;
        }
        if (slot) {
            setInterruptCleanup(*slot, staging);
        }
        fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            releaseSlot();
            return false;
        }
        struct stat targetStatus {};
        if (stat(target.c_str(), &targetStatus) == 0 && S_ISREG(targetStatus.st_mode)) {
            fchmod(fd, targetStatus.st_mode & 07777);
        }
        return true;
    }

    bool commit() override {
        if (finished) {
            return succeeded;
        }
        finished = true;
        finish();
        if (errorNumber() == 0 && rename(staging.c_str(), target.c_str()) != 0) {
            noteError(errno);
        }
        if (errorNumber() != 0) {
            unlink(staging.c_str());
        }
        releaseSlot();
        succeeded = errorNumber() == 0;
        return succeeded;
    }

private:
    void releaseSlot() {
        if (slot) {
            setInterruptCleanup(*slot, "");
            slot.reset();
        }
    }

    std::string target;
    std::string staging;
    std::optional<InterruptCleanupSlot> slot;
    bool succeeded = false;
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

    bool commit() override {
        if (!finished) {
            finished = true;
            finish();
        }
        return errorNumber() == 0;
    }
};

/// An advisory lock held through a descriptor it owns.
class PosixDirectoryLock final : public DirectoryLock {
public:
    explicit PosixDirectoryLock(int openFd) : fd(openFd) {}
    ~PosixDirectoryLock() override { close(fd); }
    PosixDirectoryLock(const PosixDirectoryLock&) = delete;
    PosixDirectoryLock& operator=(const PosixDirectoryLock&) = delete;

private:
    int fd = -1;
};

/// A file's bytes in an anonymous mapping of their own. A large one gets huge pages, so that
/// reading into it costs a few page faults rather than one per 4 KiB, and no byte of it is
/// cleared by the program before the read fills it.
class MappedFileBytes final : public FileBytes {
public:
    MappedFileBytes() = default;
    ~MappedFileBytes() override {
        if (base != nullptr) {
            munmap(base, capacity);
        }
    }
    MappedFileBytes(const MappedFileBytes&) = delete;
    MappedFileBytes& operator=(const MappedFileBytes&) = delete;

    std::string_view bytes() const override { return {static_cast<const char*>(base), filled}; }

    /// Reads fd to its end, starting with room for expectedBytes and one more; false when the
    /// memory cannot be had.
    bool readAll(int fd, std::size_t expectedBytes) {
        if (!makeRoom(expectedBytes + 1)) {
            return false;
        }
        for (;;) {
            if (filled == capacity && !makeRoom(2 * capacity)) {
                return false;
            }
            const ssize_t result = ::read(fd, static_cast<char*>(base) + filled, capacity - filled);
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result <= 0) {
                return true;
            }
            filled += static_cast<std::size_t>(result);
        }
    }

private:
    /// Grows the mapping to at least wantedBytes, keeping what it holds.
    bool makeRoom(std::size_t wantedBytes) {
        const std::size_t pageBytes = 4096;
        const std::size_t rounded =
            (std::max(wantedBytes, pageBytes) + pageBytes - 1) / pageBytes * pageBytes;
        void* grown = base == nullptr ? mmap(nullptr, rounded, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                      : mremap(base, capacity, rounded, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) {
            return false;
        }
        base = grown;
        capacity = rounded;
        if (capacity >= hugePageBytes) {
            // Only advice: without huge pages the reads work the same, with more faults.
            madvise(base, capacity, MADV_HUGEPAGE);
        }
        return true;
    }

    static constexpr std::size_t hugePageBytes = 2 * 1024 * 1024;

    void* base = nullptr;
    std::size_t capacity = 0;
    std::size_t filled = 0;
};

/// A symbolic link unlinked when the object is destroyed; while it exists an interrupt unlinks
/// it too, when its cleanup place was free.
class PosixTemporaryLink final : public TemporaryLink {
public:
    PosixTemporaryLink(std::string linkHostPath, bool registeredForInterrupts)
        : path(std::move(linkHostPath)), registered(registeredForInterrupts) {}
    ~PosixTemporaryLink() override {
        unlink(path.c_str());
        if (registered) {
            setInterruptLink("");
        }
    }
    PosixTemporaryLink(const PosixTemporaryLink&) = delete;
    PosixTemporaryLink& operator=(const PosixTemporaryLink&) = delete;

private:
    std::string path;
    bool registered = false;
};

} // namespace

namespace {

/// A host path that a DOS path names, and the lstat of that entry when the lookup made one
/// that found it (never for a path ending in a separator, whose lstat differs).
struct Resolution {
    std::string path;
    std::optional<struct stat> status;
};

Resolution resolveWithStatus(std::string_view dosPath) {
    if (dosPath.empty()) {
        return {};
    }
    const bool absolute = isSeparator(dosPath.front());
    const bool endsWithSeparator = isSeparator(dosPath.back());
    const std::vector<std::string_view> components = dosComponents(dosPath);
    const auto withEnd = [&](std::string result) {
        if (endsWithSeparator && result.back() != '/') {
            result += '/';
        }
        return result;
    };
    // When a path exists as written, so does every shorter path the component-wise lookup
    // would try, and the lookup keeps every component: one lstat stands for all of them. When
    // only the last component is missing, only that one needs the lookup.
    const std::string written = joinedAsWritten(absolute, components);
    struct stat status {};
    if (lstat(written.c_str(), &status) == 0) {
        Resolution resolution{withEnd(written), std::nullopt};
        if (!endsWithSeparator) {
            resolution.status = status;
        }
        return resolution;
    }
    if (!components.empty()) {
        const std::span<const std::string_view> leading(components.data(), components.size() - 1);
        const std::string_view last = components.back();
        const std::string parent = joinedAsWritten(absolute, leading);
        // The path as written was just found missing, so of the last component only its
        // case-blind match is left to look for; a dot component is kept as it is.
        if (isDotComponent(last)) {
            if (leading.empty() || entryExists(parent)) {
                return {withEnd(written), std::nullopt};
            }
        } else {
            // A directory that opens by the leading components exists as written.
            const CaseBlindSearch search = searchCaseBlind(parent, last);
            if (search.read || leading.empty()) {
                return {withEnd(search.match ? joinPath(parent, *search.match) : written),
                        std::nullopt};
            }
        }
    }
    std::string result = absolute ? "/" : "";
    bool matching = true;
    for (const std::string_view asWritten : components) {
        std::string component(asWritten);
        if (matching && !isDotComponent(component)) {
            if (!entryExists(joinPath(result, component))) {
                if (std::optional<std::string> found = caseBlindEntry(result, component)) {
                    component = std::move(*found);
                } else {
                    matching = false;
                }
            }
        }
        result = joinPath(result, component);
    }
    return {withEnd(result), std::nullopt};
}

} // namespace

std::string resolveDosPath(std::string_view dosPath) {
    return resolveWithStatus(dosPath).path;
}

PosixFileSystem::PosixFileSystem() {
    char buffer[PATH_MAX] = {};
    if (getcwd(buffer, sizeof buffer) != nullptr) {
        startupDirectory = buffer;
    }
}

std::string PosixFileSystem::currentDirectory() {
    return startupDirectory;
}

std::string PosixFileSystem::hostPath(std::string_view dosPath) {
    // The host cuts a name at a NUL byte, so a damaged name holding one would name another
    // file. Such a path gets a single component longer than any host name, which every call
    // refuses (ENAMETOOLONG).
    if (dosPath.find('\0') != std::string_view::npos) {
        return std::string(NAME_MAX + 1, '?');
    }
    return resolveDosPath(dosPath);
}

std::string PosixFileSystem::directoryHostPath(std::string_view dosPath) {
    std::string host = hostPath(dosPath);
    return host.empty() ? std::string(".") : host;
}

int PosixFileSystem::openExisting(std::string_view dosPath, int flags) {
    if (dosPath.empty() || dosPath.find('\0') != std::string_view::npos) {
        return ::open(hostPath(dosPath).c_str(), flags);
    }
    // A path that opens as written exists as written, and the lookup would keep it as it is.
    const std::string written = writtenHostPath(dosPath);
    const int fd = ::open(written.c_str(), flags);
    if (fd >= 0) {
        return fd;
    }
    const int writtenError = errno;
    const std::string host = resolveDosPath(dosPath);
    if (host == written) {
        errno = writtenError;
        return -1;
    }
    return ::open(host.c_str(), flags);
}

std::unique_ptr<RecordFile> PosixFileSystem::openRecordFile(std::string_view dosPath,
                                                            std::size_t recordSize) {
    if (recordSize == 0) {
        return nullptr;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below, and
    // reads of a regular file never wait anyway.
    const int fd = openExisting(dosPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixRecordFile>(fd, recordSize,
                                             static_cast<std::uint64_t>(status.st_size));
}

std::optional<std::string> PosixFileSystem::readFile(std::string_view dosPath,
                                                     std::size_t limitBytes) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below.
    const int fd = openExisting(dosPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    // The size only guides the reads, which go on to the end however far that is: up to the
    // size the text comes in one read, one byte more shows whether the end is there, and a file
    // that grew meanwhile is read on in chunks.
    const auto expectedBytes = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
    constexpr std::size_t chunkBytes = 64 * 1024;
    std::string contents;
    while (contents.size() < limitBytes) {
        const std::size_t before = contents.size();
        const std::size_t sized = before < expectedBytes    ? expectedBytes - before
                                  : before == expectedBytes ? 1
                                                            : chunkBytes;
        const std::size_t wanted = std::min(sized, limitBytes - before);
        contents.resize(before + wanted);
        const ssize_t result = ::read(fd, contents.data() + before, wanted);
        if (result < 0 && errno == EINTR) {
            contents.resize(before);
            continue;
        }
        if (result <= 0) {
            contents.resize(before);
            break;
        }
        contents.resize(before + static_cast<std::size_t>(result));
    }
    close(fd);
    return contents;
}

std::unique_ptr<FileBytes> PosixFileSystem::readWholeFile(std::string_view dosPath) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below.
    const int fd = openExisting(dosPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    std::unique_ptr<MappedFileBytes> contents;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        contents = std::make_unique<MappedFileBytes>();
        if (!contents->readAll(fd, static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)))) {
            contents.reset();
        }
    }
    close(fd);
    return contents;
}

std::unique_ptr<OutputFile> PosixFileSystem::createReplacing(std::string_view targetPath,
                                                             std::string_view stagingPath) {
    // A target that names no file could only fail at the rename, after all the writing.
    if (targetPath.find('\0') != std::string_view::npos) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    auto file = std::make_unique<ReplacingFile>(hostPath(targetPath), hostPath(stagingPath));
    if (!file->open()) {
        return nullptr;
    }
    return file;
}

bool PosixFileSystem::writeScratchFile(std::string_view dosPath, std::string_view bytes) {
    const std::string host = hostPath(dosPath);
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool whole = writeFully(fd, bytes);
    if (close(fd) != 0) {
        whole = false;
    }
    if (!whole) {
        unlink(host.c_str());
    }
    return whole;
}

std::unique_ptr<TemporaryLink> PosixFileSystem::makeTemporaryLink(std::string_view linkPath,
                                                                  std::string_view targetHostPath) {
    if (targetHostPath.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    std::string host = hostPath(linkPath);
    const std::string target(targetHostPath);
    // Registered before the link exists, so an interrupt never leaves it behind.
    const bool registered = !interruptLinkInUse();
    if (registered) {
        setInterruptLink(host);
    }
    if (symlink(target.c_str(), host.c_str()) != 0) {
        if (registered) {
            setInterruptLink("");
        }
        return nullptr;
    }
    return std::make_unique<PosixTemporaryLink>(std::move(host), registered);
}

std::unique_ptr<OutputFile> PosixFileSystem::openAppend(std::string_view dosPath) {
    const int fd = openExisting(dosPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<AppendingFile>(fd);
}

std::optional<CalendarDate> PosixFileSystem::modificationDate(std::string_view dosPath) {
    struct stat status {};
    if (stat(directoryHostPath(dosPath).c_str(), &status) != 0) {
        return std::nullopt;
    }
    return localDateOf(static_cast<long long>(status.st_mtime));
}

bool PosixFileSystem::makeDirectory(std::string_view dosPath) {
    return mkdir(directoryHostPath(dosPath).c_str(), 0755) == 0;
}

bool PosixFileSystem::removeDirectory(std::string_view dosPath) {
    return rmdir(directoryHostPath(dosPath).c_str()) == 0;
}

bool PosixFileSystem::removeFile(std::string_view dosPath) {
    if (dosPath.find('\0') != std::string_view::npos) {
        return false;
    }
    const Resolution resolution = resolveWithStatus(dosPath);
    const std::string& host = resolution.path;
    struct stat status {};
    if (resolution.status) {
        status = *resolution.status;
    } else if (host.empty() || lstat(host.c_str(), &status) != 0) {
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        return false;
    }
    return unlink(host.c_str()) == 0;
}

bool PosixFileSystem::isDirectory(std::string_view dosPath) {
    struct stat status {};
    return stat(directoryHostPath(dosPath).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::unique_ptr<DirectoryLock> PosixFileSystem::lockDirectory(std::string_view dosPath) {
    const int fd = ::open(directoryHostPath(dosPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    int result = 0;
    do {
        result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixDirectoryLock>(fd);
}

} // namespace vexlin
