#include "platform/interrupts.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/interrupt_state.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/temporary_registry.h"
#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using testing_posix::hostEntryExists;
using testing_posix::readHostFile;

/// Sends the screen output of the death-test child into a file instead of the test log.
void screenToFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
        std::_Exit(3);
    }
    close(fd);
}

class PosixInterruptsTest : public ::testing::Test {
protected:
    void SetUp() override { prepare(); }
    /// Makes the work directory and the files the clean-up is to remove.
    void prepare() {
        mkdir(workDirectory.c_str(), 0755);
        writeFile(workFile, "diz");
        writeFile(staging, "partial");
        writeFile(secondStaging, "partial");
    }
    /// The registrations of the fixture's temporaries, as the run's code holds them.
    struct Registered {
        TemporaryEntry workDirectory;
        TemporaryEntry workFile;
        TemporaryEntry staging;
        TemporaryEntry secondStaging;
    };
    /// Registers every temporary of the fixture (in the child); the work directory first, as a
    /// run does.
    void registerAll(Registered& registered) const {
        registered.workDirectory.add(workDirectory, TemporaryKind::Folder);
        registered.workFile.add(workFile, TemporaryKind::File);
        registered.staging.add(staging, TemporaryKind::File);
        registered.secondStaging.add(secondStaging, TemporaryKind::File);
    }
    TempDir dir;
    const std::string workDirectory = dir.file("VX.$$$");
    const std::string workFile = dir.file("VX.$$$/FILE_ID.DIZ");
    const std::string staging = dir.file("LIST.TMP");
    const std::string secondStaging = dir.file("OTHER.TMP");
    const std::string screen = dir.file("screen.out");
};

TEST_F(PosixInterruptsTest, SignalRemovesTheRegisteredPathsResetsTheScreenAndExits) {
    struct Case {
        int signalNumber;
        int exitCode;
    };
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signalNumber);
        prepare();
        EXPECT_EXIT(
            {
                screenToFile(screen);
                installInterruptHandlers();
                Registered registered;
                registerAll(registered);
                raise(c.signalNumber);
                std::_Exit(4);
            },
            ::testing::ExitedWithCode(c.exitCode), "");
        EXPECT_FALSE(hostEntryExists(workFile));
        EXPECT_FALSE(hostEntryExists(staging));
        EXPECT_FALSE(hostEntryExists(secondStaging));
        EXPECT_FALSE(hostEntryExists(workDirectory));
        EXPECT_EQ(readHostFile(screen), "\x1b[0m\x1b[?25h\r\n");
    }
}

TEST_F(PosixInterruptsTest, ClearedPathsAreLeftAlone) {
    EXPECT_EXIT(
        {
            screenToFile(screen);
            installInterruptHandlers();
            Registered registered;
            registerAll(registered);
            registered.staging.keep();
            registered.workDirectory.keep();
            raise(SIGTERM);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(143), "");
    EXPECT_FALSE(hostEntryExists(workFile));
    EXPECT_TRUE(hostEntryExists(staging));
    EXPECT_FALSE(hostEntryExists(secondStaging));
    EXPECT_TRUE(hostEntryExists(workDirectory));
}

TEST_F(PosixInterruptsTest, ReplacingFileIsRemovedByAnInterrupt) {
    const std::string target = dir.file("LIST.3");
    writeFile(target, "old");
    EXPECT_EXIT(
        {
            screenToFile(screen);
            installInterruptHandlers();
            PosixFileSystem fileSystem;
            auto file = fileSystem.createReplacing(target, dir.file("NEW.TMP"));
            if (file == nullptr) {
                std::_Exit(5);
            }
            file->write("new");
            raise(SIGINT);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(130), "");
    EXPECT_FALSE(hostEntryExists(dir.file("NEW.TMP")));
    EXPECT_EQ(readHostFile(target), "old");
}

TEST_F(PosixInterruptsTest, TemporaryLinkGoesBeforeTheWorkDirectory) {
    const std::string target = dir.file("ARCHIVE.ARJ");
    writeFile(target, "archive");
    EXPECT_EXIT(
        {
            screenToFile(screen);
            installInterruptHandlers();
            Registered registered;
            registerAll(registered);
            PosixFileSystem fileSystem;
            auto link = fileSystem.makeTemporaryLink(dir.file("VX.$$$/ARCHIVE.ARJ"), target);
            if (link == nullptr) {
                std::_Exit(5);
            }
            raise(SIGTERM);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(143), "");
    // The directory could only be removed with the link gone.
    EXPECT_FALSE(hostEntryExists(workDirectory));
    EXPECT_EQ(readHostFile(target), "archive");
}

TEST_F(PosixInterruptsTest, WorkDirectoryReplacedByALinkLeadsTheCleanUpNowhere) {
    // Someone swaps the work directory for a link to another folder while the run goes: the
    // files of that folder that share the work files' names stay.
    const std::string elsewhere = dir.file("elsewhere");
    writeFile(elsewhere + "/FILE_ID.DIZ", "someone else's");
    writeFile(elsewhere + "/ARCHIVE.ARJ", "someone else's");
    EXPECT_EXIT(
        {
            screenToFile(screen);
            installInterruptHandlers();
            Registered registered;
            registerAll(registered);
            TemporaryEntry link;
            link.add(workDirectory + "/ARCHIVE.ARJ", TemporaryKind::File);
            if (unlink(workFile.c_str()) != 0 || rmdir(workDirectory.c_str()) != 0 ||
                symlink(elsewhere.c_str(), workDirectory.c_str()) != 0) {
                std::_Exit(5);
            }
            raise(SIGTERM);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(143), "");
    EXPECT_EQ(readHostFile(elsewhere + "/FILE_ID.DIZ"), "someone else's");
    EXPECT_EQ(readHostFile(elsewhere + "/ARCHIVE.ARJ"), "someone else's");
    struct stat status {};
    ASSERT_EQ(lstat(workDirectory.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_FALSE(hostEntryExists(staging));
    EXPECT_FALSE(hostEntryExists(secondStaging));
}

TEST_F(PosixInterruptsTest, RegisteredChildGroupIsKilled) {
    const pid_t sleeper = fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        setpgid(0, 0);
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(sleeper, sleeper);
    EXPECT_EXIT(
        {
            screenToFile(screen);
            installInterruptHandlers();
            setInterruptChild(sleeper);
            raise(SIGTERM);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(143), "");
    int status = 0;
    ASSERT_EQ(waitpid(sleeper, &status, 0), sleeper);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
        kill(sleeper, SIGKILL);
    }
}

TEST_F(PosixInterruptsTest, TerminalModesFromTheConsoleAreRestored) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        GTEST_SKIP() << "no pseudo terminal";
    }
    EXPECT_EXIT(
        {
            screenToFile(screen);
            installInterruptHandlers();
            PosixConsole console(slave, slave, TerminalEncoding::Utf8);
            termios raw{};
            tcgetattr(slave, &raw);
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            tcsetattr(slave, TCSANOW, &raw);
            raise(SIGHUP);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(129), "");
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    close(master);
    close(slave);
}

/// In a session of its own on the pseudo terminal: sets raw modes, asks for a stop and ends
/// with 0 when the terminal was put back into line mode with echo and the continue noticed
/// exactly once. No shell looks after that session, so the system does not carry out the stop.
[[noreturn]] void stopOnAFreshSession(int slave) {
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
        std::_Exit(5);
    }
    installInterruptHandlers();
    PosixConsole console(slave, slave, TerminalEncoding::Utf8);
    termios raw{};
    tcgetattr(slave, &raw);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(slave, TCSANOW, &raw);
    if (takeContinuedAfterStop()) {
        std::_Exit(6);
    }
    raise(SIGTSTP);
    termios after{};
    tcgetattr(slave, &after);
    if ((after.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO)) {
        std::_Exit(7);
    }
    if (!takeContinuedAfterStop() || takeContinuedAfterStop()) {
        std::_Exit(8);
    }
    raise(SIGCONT);
    if (!takeContinuedAfterStop()) {
        std::_Exit(9);
    }
    std::_Exit(0);
}

TEST_F(PosixInterruptsTest, StopPutsTheTerminalBackAndTheContinueIsNoticed) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        GTEST_SKIP() << "no pseudo terminal";
    }
    EXPECT_EXIT(
        {
            screenToFile(screen);
            stopOnAFreshSession(slave);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readHostFile(screen), "\x1b[0m\x1b[?25h\r\n");
    close(master);
    close(slave);
}

TEST_F(PosixInterruptsTest, StopThatWasIgnoredAtStartStaysIgnored) {
    EXPECT_EXIT(
        {
            signal(SIGTSTP, SIG_IGN);
            installInterruptHandlers();
            struct sigaction now {};
            sigaction(SIGTSTP, nullptr, &now);
            std::_Exit(now.sa_handler == SIG_IGN ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

/// Ends with 0 when a write to a closed pipe fails with EPIPE and one past the file-size limit
/// with EFBIG, both without a signal ending the process.
[[noreturn]] void writeIntoBrokenPipeAndPastTheLimit(const std::string& bigFile) {
    installInterruptHandlers();
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) {
        std::_Exit(5);
    }
    close(ends[0]);
    if (write(ends[1], "x", 1) != -1 || errno != EPIPE) {
        std::_Exit(6);
    }
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = open(bigFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string bytes(100, 'b');
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != 100 || write(fd, "b", 1) != -1 ||
        errno != EFBIG) {
        std::_Exit(7);
    }
    std::_Exit(0);
}

TEST_F(PosixInterruptsTest, BrokenPipesAndOversizeWritesFailInsteadOfEndingTheProcess) {
    EXPECT_EXIT(writeIntoBrokenPipeAndPastTheLimit(dir.file("big")), ::testing::ExitedWithCode(0),
                "");
}

} // namespace
} // namespace vexlin
