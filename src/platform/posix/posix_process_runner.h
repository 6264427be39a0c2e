#ifndef VEXLIN_PLATFORM_POSIX_POSIX_PROCESS_RUNNER_H
#define VEXLIN_PLATFORM_POSIX_POSIX_PROCESS_RUNNER_H

#include <map>
#include <string>

#include "platform/process_runner.h"

namespace vexlin {

/// Starts children in a session of their own (so also in a process group of their own, and
/// without a controlling terminal), with default signal handling, standard streams on /dev/null,
/// a file-size limit and no core files; the program is found in PATH as execvp finds it. While a
/// child runs, an interrupt kills its group; a child past its time is killed with its group.
class PosixProcessRunner final : public ProcessRunner {
public:
    ChildOutcome run(const std::vector<std::string>& arguments, std::string_view workingDirectory,
                     const ChildLimits& limits) override;

private:
    /// The full path of the program that a search of PATH for name finds, looked up once per
    /// PATH; empty when the search itself has to decide (a name with "/" in it, no executable
    /// file found).
    std::string programPath(const std::string& name);

    std::string foundForPath;
    std::map<std::string, std::string> found;
};

} // namespace vexlin

#endif
