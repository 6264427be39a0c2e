#include "platform/posix/posix_file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/interrupts.h"
#include "platform/posix/interrupt_state.h"
#include "platform/posix/posix_clock.h"

namespace vexlin {

namespace {

/// Output is collected up to this size before it is written.
constexpr std::size_t outputBufferBytes = 64 * 1024;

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

/// The first entry of directory, in byte order, that equals name ignoring ASCII case.
std::optional<std::string> caseBlindEntry(const std::string& directory, std::string_view name) {
    DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
    if (stream == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    while (const dirent* entry = readdir(stream)) {
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == "..") {
            continue;
        }
        // std::string compares as unsigned bytes, the order the choice must not depend on
        // the directory's own order.
        if (equalIgnoringAsciiCase(entryName, name) && (!best || entryName < *best)) {
            best = std::string(entryName);
        }
    }
    closedir(stream);
    return best;
}

/// A record file read with pread from a descriptor it owns.
class PosixRecordFile final : public RecordFile {
public:
    PosixRecordFile(int openFd, std::size_t recordSize, std::uint64_t fileBytes)
        : fd(openFd), recordBytes(recordSize), sizeBytes(fileBytes) {}
    ~PosixRecordFile() override { close(fd); }
    PosixRecordFile(const PosixRecordFile&) = delete;
    PosixRecordFile& operator=(const PosixRecordFile&) = delete;

    std::size_t readNext(std::span<std::uint8_t> buffer) override {
        std::size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t result = pread(fd, buffer.data() + got, buffer.size() - got,
                                         static_cast<off_t>(position + got));
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result <= 0) {
                break;
            }
            got += static_cast<std::size_t>(result);
        }
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
        position += got;
        return got;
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
    int fd = -1;
    // Unsigned 64-bit throughout: no record size or index can overflow the arithmetic.
    std::uint64_t recordBytes = 1;
    std::uint64_t sizeBytes = 0;
    std::uint64_t position = 0;
};

/// Output collected in memory and written to a descriptor it owns; remembers the first error.
class BufferedOutput : public OutputFile {
public:
    void write(std::string_view bytes) override {
        if (fd < 0 || firstError != 0) {
            return;
        }
        buffer += bytes;
        if (buffer.size() >= outputBufferBytes) {
            writeBuffer();
        }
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
        std::size_t written = 0;
        while (written < buffer.size() && firstError == 0) {
            const ssize_t result = ::write(fd, buffer.data() + written, buffer.size() - written);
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
        buffer.clear();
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

private:
    std::string buffer;
    int firstError = 0;
};

/// A file written under a staging name and renamed over its target by commit().
class ReplacingFile final : public BufferedOutput {
public:
    ReplacingFile(std::string targetHostPath, std::string stagingHostPath)
        : target(std::move(targetHostPath)), staging(std::move(stagingHostPath)) {}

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

} // namespace

std::string resolveDosPath(std::string_view dosPath) {
    if (dosPath.empty()) {
        return {};
    }
    std::string result = isSeparator(dosPath.front()) ? "/" : "";
    bool matching = true;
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
        std::string component(dosPath.substr(position, end - position));
        position = end;
        if (matching && component != "." && component != "..") {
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
    if (isSeparator(dosPath.back()) && result.back() != '/') {
        result += '/';
    }
    return result;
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

std::unique_ptr<RecordFile> PosixFileSystem::openRecordFile(std::string_view dosPath,
                                                            std::size_t recordSize) {
    if (recordSize == 0) {
        return nullptr;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below, and
    // reads of a regular file never wait anyway.
    const int fd = ::open(hostPath(dosPath).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    const int fd =
        ::open(hostPath(dosPath).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    std::string contents;
    constexpr std::size_t chunkBytes = 64 * 1024;
    while (contents.size() < limitBytes) {
        const std::size_t before = contents.size();
        const std::size_t wanted = std::min(chunkBytes, limitBytes - before);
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

std::unique_ptr<OutputFile> PosixFileSystem::openAppend(std::string_view dosPath) {
    const int fd = ::open(hostPath(dosPath).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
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
    const std::string host = hostPath(dosPath);
    struct stat status {};
    if (host.empty() || lstat(host.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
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
