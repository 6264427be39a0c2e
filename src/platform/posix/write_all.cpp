#include "platform/posix/write_all.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace vexlin {

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t result = ::write(fd, bytes.data(), bytes.size());
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            return errno;
        }
        if (result == 0) {
            return EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(result));
    }
    return 0;
}

} // namespace vexlin
