#include "platform/posix/posix_file_io.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace vexlin {

std::size_t writeFully(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            if (result == 0) {
                errno = EIO;
            }
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    return written;
}

int writeAll(int fd, std::string_view bytes) {
    return writeFully(fd, bytes) == bytes.size() ? 0 : errno;
}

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

} // namespace vexlin
