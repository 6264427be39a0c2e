#include "platform/posix/elf_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <functional>
#include <link.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/interrupt_state.h"
#include "platform/posix/posix_file_io.h"
#include "platform/posix/temporary_registry.h"

namespace vexlin {

namespace {

struct OffsetQuery {
    std::uintptr_t address = 0;
    std::size_t length = 0;
    std::optional<std::uint64_t> offset;
};

int findInMainProgram(dl_phdr_info* info, std::size_t /*size*/, void* data) {
    auto& query = *static_cast<OffsetQuery*>(data);
    // The loader lists the executable first; the virtual addresses of its headers are
    // relative to its load bias.
    const std::uintptr_t relative = query.address - info->dlpi_addr;
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& header = info->dlpi_phdr[index];
        if (header.p_type != PT_LOAD || relative < header.p_vaddr) {
            continue;
        }
        const std::uint64_t intoSegment = relative - header.p_vaddr;
        if (intoSegment <= header.p_filesz && query.length <= header.p_filesz - intoSegment) {
            query.offset = header.p_offset + intoSegment;
            break;
        }
    }
    return 1;
}

/// Closes a descriptor when it goes out of scope.
class ScopedFd {
public:
    explicit ScopedFd(int openFd) : fd(openFd) {}
    ~ScopedFd() { closeNow(); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int get() const { return fd; }
    /// Hands the descriptor over to the caller, who closes it.
    int release() {
        const int released = fd;
        fd = -1;
        return released;
    }
    /// Closes now; the error number of a failed close, else 0.
    int closeNow() {
        const int result = fd >= 0 ? close(fd) : 0;
        fd = -1;
        return result != 0 ? errno : 0;
    }

private:
    int fd = -1;
};

/// Reads all of fd; the error number of a failed read, else 0.
int readAll(int fd, std::string& contents) {
    char chunk[65536];
    for (;;) {
        const ssize_t result = read(fd, chunk, sizeof chunk);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            return errno;
        }
        if (result == 0) {
            return 0;
        }
        contents.append(chunk, static_cast<std::size_t>(result));
    }
}

/// Gives the copy its permissions and contents and syncs it; the first error number, else 0.
int fillCopy(int copyFd, const std::string& contents, mode_t permissions) {
    if (fchmod(copyFd, permissions) != 0) {
        return errno;
    }
    if (const int error = writeAll(copyFd, contents); error != 0) {
        return error;
    }
    if (fsync(copyFd) != 0) {
        return errno;
    }
    return 0;
}

/// 0 when the file with status and contents is the file at sameAs, or holds the same bytes
/// apart from the length bytes at offset; otherwise ESTALE, or the error number of a failed
/// read of sameAs.
int checkSameFileApartFrom(const struct stat& status, const std::string& contents,
                           const std::string& sameAs, std::uint64_t offset, std::size_t length) {
    const ScopedFd reference(open(sameAs.c_str(), O_RDONLY | O_CLOEXEC));
    if (reference.get() < 0) {
        return errno;
    }
    struct stat referenceStatus {};
    if (fstat(reference.get(), &referenceStatus) != 0) {
        return errno;
    }
    if (referenceStatus.st_dev == status.st_dev && referenceStatus.st_ino == status.st_ino) {
        return 0;
    }
    std::string referenceContents;
    if (const int error = readAll(reference.get(), referenceContents); error != 0) {
        return error;
    }
    const auto start = static_cast<std::size_t>(offset);
    const bool same =
        referenceContents.size() == contents.size() &&
        referenceContents.compare(0, start, contents, 0, start) == 0 &&
        referenceContents.compare(start + length, std::string::npos, contents, start + length) == 0;
    return same ? 0 : ESTALE;
}

/// What a copy's name adds to the name of the file it replaces; six random letters and digits
/// follow, so that stores running at the same time never share a copy.
constexpr std::string_view copySuffix = ".new-";
constexpr std::size_t copyRandomChars = 6;

/// Opens the file that stands at path and takes an exclusive lock on it, which every store holds
/// until its copy has been renamed over the file. A store that got the lock on a file that
/// another store has replaced meanwhile opens the new one; the error number on failure. On a
/// file system without locks the file is opened unlocked, and locked says so.
int openLockedOriginal(const std::string& path, int& lockedFd, bool& locked) {
    // Each retry means another store completed meanwhile, which cannot go on for long.
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        ScopedFd candidate(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (candidate.get() < 0) {
            return errno;
        }
        int result = 0;
        while ((result = flock(candidate.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)) {
            // A file system without locks: the store goes ahead unlocked rather than losing the
            // settings; its copy is still its own.
            lockedFd = candidate.release();
            locked = false;
            return 0;
        }
        if (result != 0) {
            return errno;
        }
        struct stat lockedStatus {};
        struct stat currentStatus {};
        if (fstat(candidate.get(), &lockedStatus) != 0) {
            return errno;
        }
        if (stat(path.c_str(), &currentStatus) == 0 &&
            currentStatus.st_dev == lockedStatus.st_dev &&
            currentStatus.st_ino == lockedStatus.st_ino) {
            lockedFd = candidate.release();
            locked = true;
            return 0;
        }
    }
    return EAGAIN;
}

/// True for a name that this code gives the copies of the file named base.
bool isCopyName(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + copySuffix.size() + copyRandomChars ||
        name.substr(0, base.size()) != base ||
        name.substr(base.size(), copySuffix.size()) != copySuffix) {
        return false;
    }
    return std::all_of(name.end() - copyRandomChars, name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

/// Removes the copies of path that earlier stores left when they were killed outright. Called
/// with the lock held: every store makes its copy only under the lock, so no copy found then
/// belongs to a store still running. Only regular files of this user are removed.
void removeLeftCopies(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return;
    }
    DIR* listing = fdopendir(folderFd);
    if (listing == nullptr) {
        close(folderFd);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        if (!isCopyName(entry->d_name, base)) {
            continue;
        }
        struct stat status {};
        if (fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
            unlinkat(folderFd, entry->d_name, 0);
        }
    }
    closedir(listing);
}

/// A copy of a file under a name of its own beside it, registered as a temporary until
/// renamed(); the end of the object removes it before that.
class StagingCopy {
public:
    /// Creates the copy (O_EXCL, so nothing that stands at the name is followed or reused).
    explicit StagingCopy(const std::string& path) {
        std::string name = path;
        name += copySuffix;
        name.append(copyRandomChars, 'X');
        // The name is known only once the copy is made: the place is taken first, and no
        // interrupt comes between the creation and the registration, as one would leave it.
        if (!entry.reserve()) {
            error = errno;
            return;
        }
        const InterruptBlock block;
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            entry.keep();
            return;
        }
        // The name has the length of the one mkostemp was given and made, so it fits.
        entry.publish(name, TemporaryKind::File);
        stagingPath = std::move(name);
    }
    ~StagingCopy() {
        if (fd >= 0) {
            close(fd);
        }
    }
    StagingCopy(const StagingCopy&) = delete;
    StagingCopy& operator=(const StagingCopy&) = delete;

    /// The copy's descriptor, -1 when it could not be created (see creationError()).
    int descriptor() const { return fd; }
    int creationError() const { return error; }
    const std::string& path() const { return stagingPath; }
    /// Closes the descriptor; the error number of a failed close, else 0.
    int closeNow() {
        const int result = fd >= 0 ? close(fd) : 0;
        fd = -1;
        return result != 0 ? errno : 0;
    }
    /// The copy is in place under the file's name: nothing is left to remove.
    void renamed() { entry.keep(); }

private:
    int fd = -1;
    int error = 0;
    std::string stagingPath;
    /// The copy's place in the registry of temporaries, which removes it unless renamed().
    TemporaryEntry entry;
};

/// Writes contents into a copy beside path and renames it over path: the last steps of every
/// replacement, taken while the caller holds the lock on the file at path when locked says so.
/// The error number of the first failing step, else 0; a failed copy is removed.
int putCopyInPlace(const std::string& path, const std::string& contents, mode_t permissions,
                   bool locked) {
    // Without the lock a copy found could be that of a store still running.
    if (locked) {
        removeLeftCopies(path);
    }
    StagingCopy copy(path);
    if (copy.descriptor() < 0) {
        return copy.creationError();
    }
    int error = fillCopy(copy.descriptor(), contents, permissions);
    if (const int closeError = copy.closeNow(); error == 0) {
        error = closeError;
    }
    if (error == 0) {
        if (rename(copy.path().c_str(), path.c_str()) != 0) {
            error = errno;
        } else {
            copy.renamed();
        }
    }
    return error;
}

} // namespace

std::optional<std::uint64_t> fileOffsetOfLoadedBytes(const void* address, std::size_t length) {
    OffsetQuery query;
    query.address = reinterpret_cast<std::uintptr_t>(address);
    query.length = length;
    dl_iterate_phdr(findInMainProgram, &query);
    return query.offset;
}

int replaceBytesInFile(const std::string& path, std::uint64_t offset,
                       std::span<const std::uint8_t> bytes, const std::string& sameAs) {
    int lockedFd = -1;
    bool locked = false;
    if (const int error = openLockedOriginal(path, lockedFd, locked); error != 0) {
        return error;
    }
    const ScopedFd original(lockedFd);
    std::string contents;
    struct stat status {};
    if (fstat(original.get(), &status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode)) {
        return EINVAL;
    }
    const mode_t permissions = status.st_mode & 07777;
    if (const int error = readAll(original.get(), contents); error != 0) {
        return error;
    }
    if (offset > contents.size() || bytes.size() > contents.size() - offset) {
        return EINVAL;
    }
    if (!sameAs.empty()) {
        if (const int error =
                checkSameFileApartFrom(status, contents, sameAs, offset, bytes.size());
            error != 0) {
            return error;
        }
    }
    std::copy(bytes.begin(), bytes.end(), contents.begin() + static_cast<std::ptrdiff_t>(offset));
    // The lock on the replaced file is released last, when original is closed.
    return putCopyInPlace(path, contents, permissions, locked);
}

int replaceFileContents(
    const std::string& path, mode_t permissions,
    const std::function<std::optional<std::string>(const std::optional<std::string>& present)>&
        compose) {
    int lockedFd = -1;
    bool locked = false;
    std::optional<std::string> present;
    if (const int error = openLockedOriginal(path, lockedFd, locked); error == 0) {
        present.emplace();
    } else if (error != ENOENT) {
        return error;
    }
    const ScopedFd original(lockedFd);
    if (present) {
        struct stat status {};
        if (fstat(original.get(), &status) != 0) {
            return errno;
        }
        if (!S_ISREG(status.st_mode)) {
            return EINVAL;
        }
        if (const int error = readAll(original.get(), *present); error != 0) {
            return error;
        }
    }
    const std::optional<std::string> contents = compose(present);
    if (!contents) {
        return 0;
    }
    // The lock on the replaced file is released last, when original is closed.
    return putCopyInPlace(path, *contents, permissions, locked);
}

} // namespace vexlin
