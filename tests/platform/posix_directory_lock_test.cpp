#include "platform/posix/posix_file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

// The directory lock (posix_directory_lock), reached through PosixFileSystem::lockDirectory.

namespace vexlin {
namespace {

TEST(PosixDirectoryLockTest, LockIsExclusiveUntilReleased) {
    TempDir dir;
    PosixFileSystem fileSystem;
    const int probe = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    {
        auto lock = fileSystem.lockDirectory(dir.path());
        ASSERT_NE(lock, nullptr);
        EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
    }
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
    EXPECT_EQ(fileSystem.lockDirectory(dir.file("missing")), nullptr);
}

} // namespace
} // namespace vexlin
