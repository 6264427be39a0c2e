#ifndef VEXLIN_PLATFORM_POSIX_POSIX_PROCESS_RUNNER_H
#define VEXLIN_PLATFORM_POSIX_POSIX_PROCESS_RUNNER_H

#include "platform/process_runner.h"

namespace vexlin {

/// Starts children with fork and execvp in a process group of their own, with default signal
/// handling, standard streams on /dev/null, a file-size limit and no core files. While a child
/// runs, an interrupt kills its group; a child past its time is killed with its group.
class PosixProcessRunner final : public ProcessRunner {
public:
    ChildOutcome run(const std::vector<std::string>& arguments, std::string_view workingDirectory,
                     const ChildLimits& limits) override;
};

} // namespace vexlin

#endif
