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
#include "platform/posix/posix_folder_names.h"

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
/// of recordWindowBytes, so reading a file record by record costs one read per window. The
/// records are those of the file's size at open; a read that brings fewer bytes than the file
/// had there means that the file has become shorter since (a BBS deleting a record while the
/// run goes), and the file ends at that record: it is not read, and no position moves past
/// bytes that were not read.
class PosixRecordFile final : public RecordFile {
public:
    PosixRecordFile(int openFd, std::size_t recordSize, std::uint64_t fileBytes)
        : fd(openFd), recordBytes(recordSize), sizeBytes(fileBytes) {}
    ~PosixRecordFile() override { close(fd); }
    PosixRecordFile(const PosixRecordFile&) = delete;
    PosixRecordFile& operator=(const PosixRecordFile&) = delete;

    std::size_t readNext(std::span<std::uint8_t> buffer) override {
        const std::size_t wanted = bytesAtOpen(buffer.size());
        if (wanted == 0) {
            std::fill(buffer.begin(), buffer.end(), 0);
            return 0;
        }
        if (!windowHolds(wanted)) {
            return 0;
        }
        const std::size_t offset = static_cast<std::size_t>(position - windowStart);
        // A record that was short at open and has been completed since is taken whole.
        const std::size_t got = std::min(buffer.size(), windowFilled - offset);
        std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(offset), got, buffer.begin());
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

    bool atEnd() override {
        // The next record is read here already, so that a record the file no longer holds
        // whole is never handed to the caller's loop.
        const std::size_t wanted = bytesAtOpen(static_cast<std::size_t>(recordBytes));
        return wanted == 0 || !windowHolds(wanted);
    }

    std::int64_t wholeRecordCount() override {
        return static_cast<std::int64_t>(sizeBytes / recordBytes);
    }

private:
    /// The bytes of a record of recordSize at the current position that the file held at open
    /// (or up to where it was last found to end): a whole record, a short last part, or 0.
    std::size_t bytesAtOpen(std::size_t recordSize) const {
        if (position >= sizeBytes) {
            return 0;
        }
        return static_cast<std::size_t>(std::min<std::uint64_t>(recordSize, sizeBytes - position));
    }

    /// Makes the window hold wanted bytes from the current position, reading it anew there
    /// when it does not. False when the file no longer has them: it then ends at the current
    /// position.
    bool windowHolds(std::size_t wanted) {
        if (position >= windowStart && position - windowStart + wanted <= windowFilled) {
            return true;
        }
        window.resize(std::max(recordWindowBytes, wanted));
        windowStart = position;
        windowFilled = preadFully(fd, position, window);
        if (windowFilled < wanted) {
            sizeBytes = position;
            return false;
        }
        return true;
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
        fd = createStaging();
        if (fd < 0) {
            const int error = errno;
            releaseSlot();
            errno = error;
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
    std::optional<InterruptCleanupSlot> slot;
    bool succeeded = false;
};

/// The folder part of a host path: "" for a name alone, "/" for a name in the root.
std::string hostParentOf(std::string_view hostPath) {
    while (hostPath.size() > 1 && hostPath.back() == '/') {
        hostPath.remove_suffix(1);
    }
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : std::string(hostPath.substr(0, slash));
}

/// The most symbolic links followed from one name; a longer chain is taken for a loop.
constexpr int maxLinkHops = 40;

/// The file that hostPath leads to through symbolic links in its last component: hostPath
/// itself when it is no link, otherwise the end of the chain (which need not exist). None for
/// a chain that does not end.
std::optional<std::string> linkedFile(std::string hostPath) {
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        struct stat status {};
        if (lstat(hostPath.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return hostPath;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(hostPath.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(length));
        // A relative link counts from the folder that holds it.
        if (target.front() != '/') {
            target = joinPath(hostParentOf(hostPath), target);
        }
        hostPath = std::move(target);
    }
    return std::nullopt;
}

/// The last component of a host path.
std::string_view lastComponent(std::string_view hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    return slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
}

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

Resolution resolveWithStatus(FolderNames& folderNames, std::string_view dosPath) {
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
            const CaseBlindSearch search = folderNames.search(parent, last);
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
                if (std::optional<std::string> found =
                        folderNames.search(result, component).match) {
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

PosixFileSystem::PosixFileSystem() : folderNames(std::make_unique<FolderNames>()) {
    char buffer[PATH_MAX] = {};
    if (getcwd(buffer, sizeof buffer) != nullptr) {
        startupDirectory = buffer;
    }
}

PosixFileSystem::~PosixFileSystem() = default;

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
    return resolveWithStatus(*folderNames, dosPath).path;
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
    const std::string host = resolveWithStatus(*folderNames, dosPath).path;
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
    const int fd = openExisting(dosPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

std::optional<std::string> PosixFileSystem::readRegularFile(std::string_view dosPath,
                                                            std::size_t limitBytes, int openFlags) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below.
    const int fd = openExisting(dosPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | openFlags);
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

std::optional<std::string> PosixFileSystem::readFile(std::string_view dosPath,
                                                     std::size_t limitBytes) {
    return readRegularFile(dosPath, limitBytes, O_NOFOLLOW);
}

std::optional<std::string> PosixFileSystem::readFileThroughLinks(std::string_view dosPath,
                                                                 std::size_t limitBytes) {
    return readRegularFile(dosPath, limitBytes, 0);
}

std::unique_ptr<FileBytes> PosixFileSystem::readWholeFile(std::string_view dosPath) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below.
    const int fd = openExisting(dosPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    std::string target = hostPath(targetPath);
    std::string staging = hostPath(stagingPath);
    // A listing that is a link to a copy published elsewhere stays a link, and the copy is
    // what is replaced; the staging file goes beside it, since a rename cannot cross devices.
    std::optional<std::string> linked = linkedFile(target);
    if (!linked) {
        errno = ELOOP;
        return nullptr;
    }
    if (*linked != target) {
        staging = joinPath(hostParentOf(*linked), lastComponent(staging));
        target = std::move(*linked);
    }
    auto file = std::make_unique<ReplacingFile>(std::move(target), std::move(staging));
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
    // The listing may be a link to a copy published elsewhere, which is what is extended.
    // O_NONBLOCK keeps the open of a FIFO from waiting for a reader (without one it fails at
    // once); only a regular file is taken.
    const int fd = openExisting(dosPath, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fcntl(fd, F_SETFL, O_APPEND) != 0) {
        close(fd);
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
    const Resolution resolution = resolveWithStatus(*folderNames, dosPath);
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

OwnDirectoryRemoval
PosixFileSystem::removeOwnDirectory(std::string_view dosPath,
                                    std::span<const std::string_view> entryNames) {
    // The empty path is the current directory, which is never the program's to remove.
    if (dosPath.empty() || dosPath.find('\0') != std::string_view::npos) {
        return OwnDirectoryRemoval::NotADirectory;
    }
    std::string host = hostPath(dosPath);
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    // O_NOFOLLOW: a link at the name is never entered, so nothing it leads to is removed.
    const int fd =
        ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? OwnDirectoryRemoval::Absent : OwnDirectoryRemoval::NotADirectory;
    }
    std::vector<std::string> doomed;
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (std::any_of(entryNames.begin(), entryNames.end(), [&](std::string_view wanted) {
                    return equalIgnoringAsciiCase(name, wanted);
                })) {
                doomed.emplace_back(name);
            }
        }
    }
    for (const std::string& name : doomed) {
        struct stat status {};
        // Relative to the directory's descriptor: the entry itself, never what it leads to.
        if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(status.st_mode)) {
            unlinkat(fd, name.c_str(), 0);
        }
    }
    close(fd);
    // rmdir never follows a link either: one put at the name meanwhile only fails it.
    if (rmdir(host.c_str()) == 0) {
        return OwnDirectoryRemoval::Removed;
    }
    return errno == ENOTDIR  ? OwnDirectoryRemoval::NotADirectory
           : errno == ENOENT ? OwnDirectoryRemoval::Absent
                             : OwnDirectoryRemoval::NotEmpty;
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
