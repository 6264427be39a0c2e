#include "platform/posix/posix_file_io.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

/// Counts the signals that interrupted the writer.
volatile std::sig_atomic_t interruptions = 0;

void countInterruption(int) {
    interruptions = interruptions + 1;
}

TEST(WriteAll, GoesOnAfterInterruptionsAndPartialWritesUntilEveryByteIsWritten) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    // A handler without SA_RESTART, so that a signal cuts a blocked write short.
    struct sigaction action {};
    action.sa_handler = countInterruption;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    interruptions = 0;

    // Far more than the pipe holds, so the write blocks until the reader drains it.
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    const pthread_t writer = pthread_self();
    std::string received;
    std::thread reader([&] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pthread_kill(writer, SIGUSR1);
        }
        char chunk[4096];
        for (;;) {
            const ssize_t count = read(ends[0], chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            received.append(chunk, static_cast<std::size_t>(count));
        }
    });
    EXPECT_EQ(writeAll(ends[1], bytes), 0);
    close(ends[1]);
    reader.join();
    close(ends[0]);
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GT(interruptions, 0);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, AFailedWriteGivesItsErrorNumber) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_EQ(writeAll(full, "bytes"), ENOSPC);
    close(full);

    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(writeAll(ends[0], "bytes"), EBADF) << "the read end";
    close(ends[0]);
    close(ends[1]);

    EXPECT_EQ(writeAll(ends[1], ""), 0) << "nothing to write touches no descriptor";
}

} // namespace
} // namespace vexlin
