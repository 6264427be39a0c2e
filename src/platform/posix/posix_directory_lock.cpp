#include "platform/posix/posix_directory_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vexlin {

namespace {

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

std::unique_ptr<DirectoryLock> tryLockHostEntry(const std::string& hostPath) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    int result = 0;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    return std::make_unique<PosixDirectoryLock>(fd);
}

std::unique_ptr<DirectoryLock> lockHostDirectory(const std::string& hostPath) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
