#include "platform/posix/posix_process_runner.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pty.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using testing_posix::hostEntryExists;

std::string outcomeName(ChildOutcome outcome) {
    switch (outcome) {
    case ChildOutcome::Exited:
        return "Exited";
    case ChildOutcome::Failed:
        return "Failed";
    case ChildOutcome::TimedOut:
        return "TimedOut";
    case ChildOutcome::NotStarted:
        return "NotStarted";
    }
    return "?";
}

std::set<std::string> entriesOf(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class PosixProcessRunnerTest : public ::testing::Test {
protected:
    ChildOutcome run(const std::vector<std::string>& arguments, ChildLimits limits = {}) {
        return runner.run(arguments, dir.path(), limits);
    }
    TempDir dir;
    PosixProcessRunner runner;
};

TEST_F(PosixProcessRunnerTest, OnlyANormalExitWithCodeZeroCountsAsExited) {
    struct Case {
        std::vector<std::string> arguments;
        ChildOutcome expected;
    };
    const Case cases[] = {
        {{"true"}, ChildOutcome::Exited},
        {{"false"}, ChildOutcome::Failed},
        {{"sh", "-c", "exit 3"}, ChildOutcome::Failed},
        {{"sh", "-c", "kill -TERM $$"}, ChildOutcome::Failed},
        {{"sh", "-c", "kill -KILL $$"}, ChildOutcome::Failed},
        {{"vexlin-test-no-such-program"}, ChildOutcome::NotStarted},
        {{"/nonexistent/directory/program"}, ChildOutcome::NotStarted},
        {{}, ChildOutcome::NotStarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.back());
        EXPECT_EQ(outcomeName(run(c.arguments)), outcomeName(c.expected));
    }
}

TEST_F(PosixProcessRunnerTest, ExitCodesUpToTheHighestGoodOneCountAsExited) {
    ChildLimits limits;
    limits.highestGoodExitCode = 1;
    EXPECT_EQ(outcomeName(run({"true"}, limits)), outcomeName(ChildOutcome::Exited));
    EXPECT_EQ(outcomeName(run({"false"}, limits)), outcomeName(ChildOutcome::Exited));
    EXPECT_EQ(outcomeName(run({"sh", "-c", "exit 2"}, limits)), outcomeName(ChildOutcome::Failed));
    // A signal is no exit code, whatever its number.
    EXPECT_EQ(outcomeName(run({"sh", "-c", "kill -HUP $$"}, limits)),
              outcomeName(ChildOutcome::Failed));
}

TEST_F(PosixProcessRunnerTest, ArgumentsArePassedLiterallyInTheWorkingDirectory) {
    ASSERT_EQ(run({"touch", "a b;c", "$HOME", "*"}), ChildOutcome::Exited);
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"a b;c", "$HOME", "*"}));
}

TEST_F(PosixProcessRunnerTest, MissingWorkingDirectoryMeansNotStarted) {
    EXPECT_EQ(runner.run({"true"}, dir.file("missing"), ChildLimits{}), ChildOutcome::NotStarted);
}

/// True once pid has ended (gone, or a zombie no longer running), waiting at most a few seconds
/// for a killed process to die.
bool processEnds(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::optional<std::string> stat =
            tryReadFile("/proc/" + std::to_string(pid) + "/stat");
        // The state follows the name, which stands in parentheses.
        if (!stat || stat->find(") Z") != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(PosixProcessRunnerTest, ChildOutlivingItsTimeIsKilledWithWhatItStarted) {
    ChildLimits limits;
    limits.timeoutMilliseconds = 200;
    EXPECT_EQ(outcomeName(run({"sleep", "30"}, limits)), "TimedOut");
    // A shell that has started a program of its own and waits for it: both end.
    EXPECT_EQ(outcomeName(run({"sh", "-c", "sleep 30 & echo $! > sleeper.pid; wait"}, limits)),
              "TimedOut");
    const std::optional<std::string> sleeper = tryReadFile(dir.file("sleeper.pid"));
    ASSERT_TRUE(sleeper.has_value());
    EXPECT_TRUE(processEnds(std::stoi(*sleeper))) << "the tool's own child still runs";
}

TEST_F(PosixProcessRunnerTest, FileSizeLimitStopsABigWrite) {
    ChildLimits limits;
    limits.maxFileBytes = 10000;
    EXPECT_EQ(outcomeName(run({"dd", "if=/dev/zero", "of=big", "bs=1000", "count=100"}, limits)),
              "Failed");
    ASSERT_TRUE(hostEntryExists(dir.file("big")));
    EXPECT_LE(std::filesystem::file_size(dir.file("big")), 10000u);

    limits.maxFileBytes = 1u << 20;
    EXPECT_EQ(outcomeName(run({"dd", "if=/dev/zero", "of=big", "bs=1000", "count=100"}, limits)),
              "Exited");
    EXPECT_EQ(std::filesystem::file_size(dir.file("big")), 100000u);
}

/// Sets PATH for its lifetime.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& path) {
        const char* current = std::getenv("PATH");
        hadPath = current != nullptr;
        previous = hadPath ? current : "";
        setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() {
        if (hadPath) {
            setenv("PATH", previous.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    bool hadPath = false;
    std::string previous;
};

TEST_F(PosixProcessRunnerTest, ProgramIsTheOneTheSearchOfPathFinds) {
    // Two folders of stand-ins, each writing its own mark into the working directory.
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    const auto writeTool = [](const std::string& path, const std::string& text) {
        writeFile(path, text);
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    };
    writeTool(first + "/vxtool", "#!/bin/sh\necho first > mark\n");
    writeTool(second + "/vxtool", "#!/bin/sh\necho second > mark\n");
    // Not executable, so the search passes it by.
    writeFile(first + "/vxplain", "echo plain > mark\n");
    // No "#!" line: the search has the shell run it.
    writeTool(second + "/vxplain", "echo no-interpreter > mark\n");
    const std::string system = "/usr/bin:/bin";
    const auto markAfter = [&](const std::vector<std::string>& arguments) {
        std::filesystem::remove(dir.file("mark"));
        EXPECT_EQ(outcomeName(run(arguments)), "Exited");
        return testing_posix::readHostFile(dir.file("mark"));
    };
    {
        const ScopedPath path(dir.file("missing") + ":" + first + ":" + second + ":" + system);
        EXPECT_EQ(markAfter({"vxtool"}), "first\n");
        EXPECT_EQ(markAfter({"vxtool"}), "first\n");
        EXPECT_EQ(markAfter({"vxplain"}), "no-interpreter\n");
        EXPECT_EQ(markAfter({"vxplain"}), "no-interpreter\n");
        // The program found before is gone: the search finds the next one.
        std::filesystem::remove(first + "/vxtool");
        EXPECT_EQ(markAfter({"vxtool"}), "second\n");
        std::filesystem::remove(second + "/vxtool");
        EXPECT_EQ(outcomeName(run({"vxtool"})), "NotStarted");
        // A program that appears later is found then.
        writeTool(first + "/vxtool", "#!/bin/sh\necho again > mark\n");
        EXPECT_EQ(markAfter({"vxtool"}), "again\n");
    }
    {
        // Another PATH is searched anew.
        writeTool(second + "/vxtool", "#!/bin/sh\necho second > mark\n");
        const ScopedPath path(second + ":" + first + ":" + system);
        EXPECT_EQ(markAfter({"vxtool"}), "second\n");
    }
    // A name with "/" is never searched for.
    EXPECT_EQ(markAfter({first + "/vxtool"}), "again\n");
}

TEST_F(PosixProcessRunnerTest, ChildGetsNullStreamsDefaultSignalsNoCoresAndASessionOfItsOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    // The signal checks run grep itself as the child: a shell blocks signals of its own while
    // it waits for a command.
    const Case cases[] = {
        {"streams",
         {"sh", "-c",
          "for n in 0 1 2; do [ \"$(readlink /proc/$$/fd/$n)\" = /dev/null ] || exit 1; done"}},
        // Signals 32 and 33 belong to the C library, which refuses to change them, so whatever
        // the test's own parent set for them is passed on.
        {"ignored signals",
         {"grep", "-Eq", "^SigIgn:[[:space:]]*0000000[01][08]0000000$", "/proc/self/status"}},
        {"blocked signals", {"grep", "-Eq", "^SigBlk:[[:space:]]*0+$", "/proc/self/status"}},
        {"core limit", {"sh", "-c", "[ \"$(ulimit -c)\" = 0 ]"}},
        // It leads its own session and process group, and has no controlling terminal.
        {"session",
         {"sh", "-c",
          "read -r pid name state parent group session tty rest < /proc/$$/stat; "
          "[ \"$group\" = \"$$\" ] && [ \"$session\" = \"$$\" ] && [ \"$tty\" = 0 ]"}},
    };
    // The child must not inherit what this process ignores or blocks.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previousPipe {};
    sigaction(SIGPIPE, &ignore, &previousPipe);
    sigset_t blockUsr1{};
    sigemptyset(&blockUsr1);
    sigaddset(&blockUsr1, SIGUSR1);
    sigset_t previousMask{};
    sigprocmask(SIG_BLOCK, &blockUsr1, &previousMask);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcomeName(run(c.arguments)), "Exited");
    }
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
}

TEST_F(PosixProcessRunnerTest, ChildCannotReachTheTerminalOfThisProcess) {
    // A process of the test's own leads a session whose controlling terminal is a
    // pseudo-terminal made here, and starts the children there; it sends back one outcome byte
    // per child.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        ChildOutcome expected;
    };
    const Case cases[] = {
        // Opening /dev/tty fails at once (ENXIO) for a process without a terminal; with one, a
        // read from it would stop the child until its time ran out.
        {"open /dev/tty", {"sh", "-c", "exec 3<> /dev/tty"}, ChildOutcome::Failed},
        {"read /dev/tty", {"sh", "-c", "read -r line < /dev/tty"}, ChildOutcome::Failed},
        {"no terminal",
         {"sh", "-c",
          "read -r pid name state parent group session tty rest < /proc/$$/stat; "
          "[ \"$tty\" = 0 ]"},
         ChildOutcome::Exited},
    };
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    int report[2] = {-1, -1};
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    constexpr char noTerminal = 'T';
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(master);
        ::close(report[0]);
        // Only plain system calls and the runner from here on: no test macros in this process.
        const bool haveTerminal = ::setsid() >= 0 && ::ioctl(terminal, TIOCSCTTY, 0) == 0 &&
                                  ::fcntl(terminal, F_SETFD, FD_CLOEXEC) == 0 &&
                                  ::open("/dev/tty", O_RDWR | O_CLOEXEC) >= 0;
        if (!haveTerminal) {
            [[maybe_unused]] const ssize_t ignored = ::write(report[1], &noTerminal, 1);
            ::_exit(1);
        }
        ChildLimits limits;
        limits.timeoutMilliseconds = 5000;
        for (const Case& c : cases) {
            const char outcome = static_cast<char>(runner.run(c.arguments, dir.path(), limits));
            [[maybe_unused]] const ssize_t ignored = ::write(report[1], &outcome, 1);
        }
        ::_exit(0);
    }
    ::close(terminal);
    ::close(report[1]);
    std::string outcomes;
    char byte = 0;
    while (::read(report[0], &byte, 1) == 1) {
        outcomes += byte;
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    ASSERT_NE(outcomes, std::string(1, noTerminal)) << "the test process got no terminal";
    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(outcomeName(static_cast<ChildOutcome>(outcomes[i])),
                  outcomeName(cases[i].expected));
    }
}

} // namespace
} // namespace vexlin
