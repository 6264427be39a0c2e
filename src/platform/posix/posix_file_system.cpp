#include "platform/posix/posix_file_system.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/posix/interrupt_state.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_directory_lock.h"
#include "platform/posix/posix_dos_paths.h"
#include "platform/posix/posix_file_io.h"
#include "platform/posix/posix_file_view.h"
#include "platform/posix/posix_folder_names.h"
#include "platform/posix/posix_mapped_bytes.h"
#include "platform/posix/posix_output_files.h"
#include "platform/posix/posix_record_file.h"
#include "platform/posix/posix_temporary_link.h"
#include "platform/posix/temporary_registry.h"
#include "text/ascii_case.h"

// The facade: DOS paths become host paths here (through posix_dos_paths), and what is opened
// is handed to the file kinds of posix/: record files, replacing and appending output files,
// mapped whole files, temporary links and the directory lock.

namespace vexlin {

namespace {

/// The failure of the last system call, as errno tells it (EIO when it tells nothing).
SystemError lastError() {
    return SystemError{errno != 0 ? errno : EIO};
}

/// What an entry that is no regular file gives where a regular file is wanted.
SystemError notRegular(const struct stat& status) {
    return SystemError{S_ISDIR(status.st_mode) ? EISDIR : EINVAL};
}

/// object, or the failure errno tells when there is none.
template <typename T> Result<std::unique_ptr<T>> madeOrError(std::unique_ptr<T> object) {
    if (!object) {
        return lastError();
    }
    return Result<std::unique_ptr<T>>(std::move(object));
}

/// Success, or the failure errno tells when the call's result says it failed.
Result<void> doneOrError(bool succeeded) {
    return succeeded ? Result<void>() : Result<void>(lastError());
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
    return resolveDosPath(*folderNames, dosPath).path;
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
    const std::string host = resolveDosPath(*folderNames, dosPath).path;
    if (host == written) {
        errno = writtenError;
        return -1;
    }
    return ::open(host.c_str(), flags);
}

Result<PosixFileSystem::OpenRegular> PosixFileSystem::openRegular(std::string_view dosPath,
                                                                  int flags) {
    OpenRegular opened;
    opened.fd = openExisting(dosPath, flags);
    if (opened.fd < 0) {
        return lastError();
    }
    if (fstat(opened.fd, &opened.status) != 0) {
        const SystemError error = lastError();
        close(opened.fd);
        return error;
    }
    if (!S_ISREG(opened.status.st_mode)) {
        close(opened.fd);
        return notRegular(opened.status);
    }
    return opened;
}

Result<std::unique_ptr<RecordFile>> PosixFileSystem::openRecordFile(std::string_view dosPath,
                                                                    std::size_t recordSize) {
    if (recordSize == 0) {
        return SystemError{EINVAL};
    }
    // Reads of a regular file never wait, O_NONBLOCK or not.
    Result<OpenRegular> opened = openRegular(dosPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) {
        return opened.error();
    }
    return madeOrError(
        makeRecordFile(opened->fd, recordSize, static_cast<std::uint64_t>(opened->status.st_size)));
}

Result<std::string> PosixFileSystem::readRegularFile(std::string_view dosPath,
                                                     std::size_t limitBytes, int openFlags) {
    Result<OpenRegular> opened =
        openRegular(dosPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | openFlags);
    if (!opened) {
        return opened.error();
    }
    const int fd = opened->fd;
    const struct stat& status = opened->status;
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

Result<std::string> PosixFileSystem::readFile(std::string_view dosPath, std::size_t limitBytes) {
    return readRegularFile(dosPath, limitBytes, O_NOFOLLOW);
}

Result<std::string> PosixFileSystem::readFileThroughLinks(std::string_view dosPath,
                                                          std::size_t limitBytes) {
    return readRegularFile(dosPath, limitBytes, 0);
}

Result<std::unique_ptr<FileBytes>> PosixFileSystem::readWholeFile(std::string_view dosPath) {
    Result<OpenRegular> opened = openRegular(dosPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) {
        return opened.error();
    }
    const int fd = opened->fd;
    const struct stat& status = opened->status;
    Result<std::unique_ptr<FileBytes>> contents = madeOrError(
        readMappedBytes(fd, static_cast<std::size_t>(std::max<off_t>(status.st_size, 0))));
    close(fd);
    return contents;
}

Result<std::unique_ptr<FileView>> PosixFileSystem::viewWholeFile(std::string_view dosPath) {
    Result<OpenRegular> opened = openRegular(dosPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) {
        return opened.error();
    }
    const int fd = opened->fd;
    const struct stat& status = opened->status;
    // A file that tells no size (as those of /proc) is read to its end instead, and so is one
    // that cannot be mapped.
    if (status.st_size > 0) {
        if (std::unique_ptr<FileView> view = mapFileView(fd, status)) {
            return view;
        }
    } else {
        close(fd);
    }
    return FileSystem::viewWholeFile(dosPath);
}

Result<std::unique_ptr<OutputFile>> PosixFileSystem::createReplacing(std::string_view targetPath,
                                                                     std::string_view stagingPath) {
    // A target that names no file could only fail at the rename, after all the writing.
    if (targetPath.find('\0') != std::string_view::npos) {
        return SystemError{ENAMETOOLONG};
    }
    std::string target = hostPath(targetPath);
    std::string staging = hostPath(stagingPath);
    // A listing that is a link to a copy published elsewhere stays a link, and the copy is
    // what is replaced; the staging file goes beside it, since a rename cannot cross devices.
    std::optional<std::string> linked = linkedFile(target);
    if (!linked) {
        return SystemError{ELOOP};
    }
    if (*linked != target) {
        staging = joinHostPath(hostParentOf(*linked), lastHostComponent(staging));
        target = std::move(*linked);
    }
    errno = 0;
    return madeOrError(makeReplacingFile(std::move(target), std::move(staging)));
}

Result<void> PosixFileSystem::writeScratchFile(std::string_view dosPath, std::string_view bytes) {
    const std::string host = hostPath(dosPath);
    TemporaryEntry entry;
    int fd = -1;
    {
        // Registered and made as one step, so an interrupt never leaves half of it behind.
        const InterruptBlock block;
        if (!entry.add(host, TemporaryKind::File)) {
            return lastError();
        }
        fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Whatever stands at the name is not this file: the registration ends, unremoved.
            const SystemError error = lastError();
            entry.keep();
            return error;
        }
    }
    errno = 0;
    bool whole = writeFully(fd, bytes) == bytes.size();
    const SystemError writeError = lastError();
    if (close(fd) != 0) {
        whole = false;
    }
    if (!whole) {
        entry.remove();
        return writeError;
    }
    entry.keep();
    return {};
}

Result<std::unique_ptr<TemporaryLink>>
PosixFileSystem::makeTemporaryLink(std::string_view linkPath, std::string_view targetHostPath) {
    if (targetHostPath.find('\0') != std::string_view::npos) {
        return SystemError{ENAMETOOLONG};
    }
    errno = 0;
    return madeOrError(createTemporaryLink(hostPath(linkPath), std::string(targetHostPath)));
}

Result<std::unique_ptr<OutputFile>> PosixFileSystem::openAppend(std::string_view dosPath) {
    // The listing may be a link to a copy published elsewhere, which is what is extended.
    // O_NONBLOCK keeps the open of a FIFO from waiting for a reader (without one it fails at
    // once); only a regular file is taken.
    Result<OpenRegular> opened =
        openRegular(dosPath, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) {
        return opened.error();
    }
    const int fd = opened->fd;
    if (fcntl(fd, F_SETFL, O_APPEND) != 0) {
        const SystemError error = lastError();
        close(fd);
        return error;
    }
    errno = 0;
    return madeOrError(makeAppendingFile(fd));
}

Result<void> PosixFileSystem::truncateFile(std::string_view dosPath, std::uint64_t sizeBytes) {
    const int fd = openExisting(dosPath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    struct stat status {};
    Result<void> cut;
    if (fstat(fd, &status) != 0) {
        cut = lastError();
    } else if (!S_ISREG(status.st_mode)) {
        cut = notRegular(status);
    } else if (ftruncate(fd, static_cast<off_t>(sizeBytes)) != 0) {
        cut = lastError();
    }
    close(fd);
    return cut;
}

Result<FileIdentity> PosixFileSystem::fileIdentity(std::string_view dosPath) {
    if (dosPath.find('\0') != std::string_view::npos) {
        return SystemError{ENAMETOOLONG};
    }
    // The lookup's own lstat of a path found as written serves when it is no link: a sync looks
    // at every archive of an area this way, one system call each.
    const DosPathResolution resolution = resolveDosPath(*folderNames, dosPath);
    struct stat status {};
    if (resolution.status && !S_ISLNK(resolution.status->st_mode)) {
        status = *resolution.status;
    } else if (stat(resolution.path.empty() ? "." : resolution.path.c_str(), &status) != 0) {
        return lastError();
    }
    if (!S_ISREG(status.st_mode)) {
        return notRegular(status);
    }
    constexpr std::int64_t nanosecondsPerSecond = 1000000000;
    return FileIdentity{
        static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::uint64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * nanosecondsPerSecond +
            status.st_mtim.tv_nsec,
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * nanosecondsPerSecond +
            status.st_ctim.tv_nsec,
    };
}

std::string PosixFileSystem::cacheDirectory() {
    // Relative values are to be ignored, as the XDG base directory rules ask.
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome != nullptr && cacheHome[0] == '/') {
        return cacheHome;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache";
    }
    return {};
}

unsigned PosixFileSystem::concurrentReads() {
    const char* const value = std::getenv("VEXLIN_READERS");
    if (value == nullptr) {
        return defaultConcurrentReads;
    }
    const std::string_view text(value);
    unsigned readers = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), readers);
    if (error != std::errc() || end != text.data() + text.size() || readers < 1 ||
        readers > maxConcurrentReads) {
        return defaultConcurrentReads;
    }
    return readers;
}

Result<CalendarDate> PosixFileSystem::modificationDate(std::string_view dosPath) {
    struct stat status {};
    if (stat(directoryHostPath(dosPath).c_str(), &status) != 0) {
        return lastError();
    }
    return localDateOf(static_cast<long long>(status.st_mtime));
}

Result<void> PosixFileSystem::makeDirectory(std::string_view dosPath) {
    return doneOrError(mkdir(directoryHostPath(dosPath).c_str(), 0755) == 0);
}

Result<void> PosixFileSystem::removeDirectory(std::string_view dosPath) {
    return doneOrError(rmdir(directoryHostPath(dosPath).c_str()) == 0);
}

Result<void> PosixFileSystem::removeFile(std::string_view dosPath) {
    if (dosPath.find('\0') != std::string_view::npos) {
        return SystemError{ENAMETOOLONG};
    }
    const DosPathResolution resolution = resolveDosPath(*folderNames, dosPath);
    const std::string& host = resolution.path;
    struct stat status {};
    if (resolution.status) {
        status = *resolution.status;
    } else if (host.empty()) {
        return SystemError{ENOENT};
    } else if (lstat(host.c_str(), &status) != 0) {
        return lastError();
    }
    if (S_ISDIR(status.st_mode)) {
        return SystemError{EISDIR};
    }
    return doneOrError(unlink(host.c_str()) == 0);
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
                    return equalsIgnoringCase(name, wanted);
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

Result<std::unique_ptr<Temporary>> PosixFileSystem::registerTemporary(std::string_view dosPath,
                                                                      TemporaryKind kind) {
    std::string host = hostPath(dosPath);
    // A folder's path is compared with the folder part of the files registered in it.
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    auto temporary = std::make_unique<RegisteredTemporary>();
    if (!temporary->entry.add(host, kind)) {
        return lastError();
    }
    return Result<std::unique_ptr<Temporary>>(std::move(temporary));
}

void PosixFileSystem::removeTemporaries() {
    removeRegisteredTemporaries();
}

bool PosixFileSystem::isDirectory(std::string_view dosPath) {
    struct stat status {};
    return stat(directoryHostPath(dosPath).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Result<std::unique_ptr<DirectoryLock>> PosixFileSystem::tryLock(std::string_view dosPath) {
    errno = 0;
    return madeOrError(tryLockHostEntry(directoryHostPath(dosPath)));
}

Result<std::unique_ptr<DirectoryLock>> PosixFileSystem::lockDirectory(std::string_view dosPath) {
    errno = 0;
    return madeOrError(lockHostDirectory(directoryHostPath(dosPath)));
}

} // namespace vexlin
