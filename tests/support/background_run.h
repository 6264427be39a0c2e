#ifndef VEXLIN_TESTS_SUPPORT_BACKGROUND_RUN_H
#define VEXLIN_TESTS_SUPPORT_BACKGROUND_RUN_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace vexlin {

/// How a program started by BackgroundRun ended.
struct BackgroundResult {
    /// The exit code; -1 when a signal ended the program (or it could not be waited for).
    int exitCode = -1;
    /// The signal that ended the program; 0 when it exited by itself.
    int signal = 0;
    /// The program's peak resident memory in kilobytes (VmHWM), as last seen in /proc while
    /// waiting for it; 0 when it was never seen running.
    long peakResidentKilobytes = 0;
    /// Everything the program wrote to standard output and standard error, interleaved.
    std::string output;
};

/// What a background start adds to a plain run.
struct BackgroundOptions {
    /// Entries "NAME=value" added to the environment (replacing an entry of the same name).
    std::vector<std::string> environment;
    /// The largest file the program may write (RLIMIT_FSIZE); none: the test's own limit.
    std::optional<std::uint64_t> maxFileBytes;
    /// What the program reads on standard input before its end (at most a pipe's buffer).
    std::string stdinBytes;
};

/// A program started without a shell, running while the test goes on: it can be killed at any
/// moment and waited for later. Standard output and standard error go into one pipe that a
/// thread drains, so the program never blocks on its screen; standard input reads
/// options.stdinBytes. The environment is LANG=C, PATH, TMPDIR and the sanitizer options of the
/// test's own environment, then options.environment. The program runs in a process group of
/// its own.
class BackgroundRun {
public:
    /// Starts program (a path, no search) with argv {program, args...} in workingDirectory; the
    /// test fails when it cannot be started.
    BackgroundRun(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workingDirectory, const BackgroundOptions& options = {});
    /// Kills the program's process group when it still runs, and reaps it.
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    /// The program's process id; 0 when it did not start.
    pid_t pid() const { return childPid; }
    /// True while the program has not ended (it is reaped when it has).
    bool running();
    /// Sends signal to the program alone (not to its process group).
    void sendSignal(int signal);
    /// Waits for the end of the program and of its output, looking at its peak memory every few
    /// milliseconds. A program still running after timeout is killed with its process group,
    /// and the test fails.
    BackgroundResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    /// Reaps the program without waiting; true when it has ended.
    bool reapIfEnded(int options);
    /// Notes the program's memory high-water mark from /proc while it runs.
    void samplePeakMemory();

    pid_t childPid = 0;
    /// The name the kernel shows for the program once it runs.
    std::string programName;
    bool reaped = false;
    int waitStatus = 0;
    long peakResidentKilobytes = 0;
    std::string output;
    std::thread drain;
};

} // namespace vexlin

#endif
