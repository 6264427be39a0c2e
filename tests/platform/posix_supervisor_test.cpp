#include "platform/posix/posix_supervisor.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_file_watch.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

/// A supervisor that receives the signals, and the test process's signal mask and PATH put
/// back afterwards, so that the tests after it in the same process see the signals as before.
class PosixSupervisorTest : public ::testing::Test {
protected:
    void SetUp() override {
        sigprocmask(SIG_SETMASK, nullptr, &previousMask);
        const char* path = std::getenv("PATH");
        previousPath = path != nullptr ? std::optional<std::string>(path) : std::nullopt;
        ASSERT_TRUE(supervisor.receiveSignals()) << std::strerror(errno);
    }
    void TearDown() override {
        // What came is taken first, so that nothing waits to be delivered once unblocked.
        supervisor.drain();
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        if (previousPath) {
            setenv("PATH", previousPath->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

    void makeProgram(const std::string& path) {
        writeFile(path, "#!/bin/sh\nexit 0\n");
        ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
    }

    TempDir dir;
    PosixFileWatch fileWatch;
    PosixSupervisor supervisor{&fileWatch};
    sigset_t previousMask{};
    std::optional<std::string> previousPath;
};

TEST_F(PosixSupervisorTest, GivesTheExitCodeOrTheSignalOfAChild) {
    struct Case {
        std::string script;
        int exitCode;
    };
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 93", 93},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
        // The standard streams are /dev/null: nothing to read, nothing reaches the test.
        {"read line || exit 4", 4},
        {"echo out; echo err >&2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ChildEnd end = supervisor.runChild("/bin/sh", {"-c", c.script});
        EXPECT_TRUE(end.started);
        EXPECT_EQ(end.exitCode, c.exitCode);
    }
    EXPECT_EQ(supervisor.stopSignal(), 0) << "the ends of children are no stop signal";
}

TEST_F(PosixSupervisorTest, AProgramThatCannotStartSaysWhy) {
    writeFile(dir.file("not-executable"), "#!/bin/sh\n");
    const struct {
        std::string program;
        int errorNumber;
    } cases[] = {
        {dir.file("missing"), ENOENT},
        {dir.file("not-executable"), EACCES},
        {"sh", ENOENT}, // a name is no path: PATH is not searched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const ChildEnd end = supervisor.runChild(c.program, {});
        EXPECT_FALSE(end.started);
        EXPECT_EQ(end.errorNumber, c.errorNumber);
    }
}

TEST_F(PosixSupervisorTest, AStopSignalIsKeptAndPassedOnToTheRunningChild) {
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    // The signal waits in the supervisor instead of ending the test process.
    const ChildEnd end = supervisor.runChild("/bin/sleep", {"30"});
    EXPECT_TRUE(end.started);
    EXPECT_EQ(end.exitCode, 128 + SIGTERM) << "the child got the signal at its default action";
    EXPECT_EQ(supervisor.stopSignal(), SIGTERM);
    EXPECT_EQ(supervisor.signalName(supervisor.stopSignal()), "SIGTERM");

    // Only the first stop signal counts.
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    supervisor.drain();
    EXPECT_EQ(supervisor.stopSignal(), SIGTERM);
}

TEST_F(PosixSupervisorTest, AWaitEndsOnASignalOrAReportOfTheFileWatch) {
    // Within the wait's time, so that a wait that does not end fails instead of passing.
    constexpr int longWaitMilliseconds = 20'000;
    const auto waitedMilliseconds = [&] {
        const std::int64_t start = supervisor.monotonicMilliseconds();
        supervisor.wait(longWaitMilliseconds);
        return supervisor.monotonicMilliseconds() - start;
    };
    ASSERT_TRUE(fileWatch.available()) << "inotify is not available";
    ASSERT_GE(fileWatch.watch(dir.path()), 0);
    writeFile(dir.file("AREA.DIR"), "record");
    EXPECT_LT(waitedMilliseconds(), longWaitMilliseconds) << "a report";
    EXPECT_FALSE(fileWatch.readEvents().empty());

    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    EXPECT_LT(waitedMilliseconds(), longWaitMilliseconds) << "a signal";
    supervisor.drain();
    EXPECT_EQ(supervisor.stopSignal(), SIGHUP);

    const std::int64_t start = supervisor.monotonicMilliseconds();
    supervisor.wait(0);
    EXPECT_GE(supervisor.monotonicMilliseconds(), start);
}

TEST_F(PosixSupervisorTest, FindsProgramsInPathPassingOverTheCurrentDirectory) {
    makeProgram(dir.file("first/tool"));
    makeProgram(dir.file("second/tool"));
    makeProgram(dir.file("second/other"));
    writeFile(dir.file("first/other"), "not executable");
    std::filesystem::create_directory(dir.file("first/folder"));
    makeProgram(dir.file("second/folder"));
    makeProgram(dir.file("current/here"));
    std::filesystem::create_symlink(dir.file("second/other"), dir.file("first/linked"));
    const std::string path = ":" + dir.file("first") + "::" + dir.file("second");
    setenv("PATH", path.c_str(), 1);
    // The temporary folder may lie behind a link; the lookups give paths without links.
    const auto real = [&](const std::string& name) {
        return std::filesystem::canonical(dir.file(name)).string();
    };
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.file("current"));

    EXPECT_EQ(supervisor.findInPath("tool"), real("first/tool"));
    EXPECT_EQ(supervisor.findInPath("other"), real("second/other"));
    EXPECT_EQ(supervisor.findInPath("folder"), real("second/folder"));
    EXPECT_EQ(supervisor.findInPath("linked"), real("second/other")) << "without links";
    EXPECT_EQ(supervisor.findInPath("here"), std::nullopt) << "the current directory";
    EXPECT_EQ(supervisor.findInPath("missing"), std::nullopt);

    EXPECT_EQ(supervisor.executableFile("../first/linked"), real("second/other"));
    EXPECT_EQ(supervisor.executableFile(dir.file("first/other")), std::nullopt);
    EXPECT_EQ(supervisor.executableFile(dir.file("first/folder")), std::nullopt);
    std::filesystem::current_path(previous);
}

} // namespace
} // namespace vexlin
