#include "platform/posix/elf_image.h"

#include <algorithm>
#include <cerrno>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

/// Writes all of contents to fd; the error number of a failed write, else 0.
int writeAll(int fd, const std::string& contents) {
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t result = write(fd, contents.data() + written, contents.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            return errno;
        }
        if (result == 0) {
            return EIO;
        }
        written += static_cast<std::size_t>(result);
    }
    return 0;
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

} // namespace

std::optional<std::uint64_t> fileOffsetOfLoadedBytes(const void* address, std::size_t length) {
    OffsetQuery query;
    query.address = reinterpret_cast<std::uintptr_t>(address);
    query.length = length;
    dl_iterate_phdr(findInMainProgram, &query);
    return query.offset;
}

int replaceBytesInFile(const std::string& path, std::uint64_t offset,
                       std::span<const std::uint8_t> bytes) {
    std::string contents;
    mode_t permissions = 0;
    {
        ScopedFd original(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (original.get() < 0) {
            return errno;
        }
        struct stat status {};
        if (fstat(original.get(), &status) != 0) {
            return errno;
        }
        if (!S_ISREG(status.st_mode)) {
            return EINVAL;
        }
        permissions = status.st_mode & 07777;
        if (const int error = readAll(original.get(), contents); error != 0) {
            return error;
        }
    }
    if (offset > contents.size() || bytes.size() > contents.size() - offset) {
        return EINVAL;
    }
    std::copy(bytes.begin(), bytes.end(), contents.begin() + static_cast<std::ptrdiff_t>(offset));

    const std::string stagingPath = path + ".new";
    ScopedFd copy(
        open(stagingPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.get() < 0) {
        // Whatever stands at the staging name was not made here and stays.
        return errno;
    }
    int error = fillCopy(copy.get(), contents, permissions);
    if (const int closeError = copy.closeNow(); error == 0) {
        error = closeError;
    }
    if (error == 0 && rename(stagingPath.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(stagingPath.c_str());
    }
    return error;
}

} // namespace vexlin
