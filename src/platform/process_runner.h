#ifndef VEXLIN_PLATFORM_PROCESS_RUNNER_H
#define VEXLIN_PLATFORM_PROCESS_RUNNER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlin {

/// Bounds on a child process.
struct ChildLimits {
    int timeoutMilliseconds = 10000;
    std::uint64_t maxFileBytes = 1u << 20;
    /// The highest exit code that still counts as a good end, for a tool that reports a mere
    /// warning by a code of its own; 0 when only 0 does.
    int highestGoodExitCode = 0;
};

/// How a child process ended.
enum class ChildOutcome { Exited, Failed, TimedOut, NotStarted };

/// Starts outside programs with an argument vector (never through a shell) and waits for them.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    /// Runs arguments[0] (looked up in PATH) in workingDirectory (a host path) with standard
    /// input, output and error on /dev/null and no terminal to reach, the limits applied; a
    /// child that outlives its time is killed. Exited means it ended by itself with exit code 0,
    /// or one no higher than limits.highestGoodExitCode.
    virtual ChildOutcome run(const std::vector<std::string>& arguments,
                             std::string_view workingDirectory, const ChildLimits& limits) = 0;
};

} // namespace vexlin

#endif
