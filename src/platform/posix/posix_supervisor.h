#ifndef VEXLIN_PLATFORM_POSIX_POSIX_SUPERVISOR_H
#define VEXLIN_PLATFORM_POSIX_POSIX_SUPERVISOR_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix_file_watch.h"
#include "platform/supervisor.h"

namespace vexlin {

/// Receives the stop signals and the ends of its children through one signalfd, which a wait
/// includes with the inotify descriptor of the file watch. Once receiveSignals() has made it,
/// SIGINT, SIGTERM, SIGHUP and SIGCHLD are blocked in the process for good; the children it
/// starts get them unblocked, at their default actions. Children are started by posix_spawn.
/// The lookups of programs work before.
class PosixSupervisor final : public Supervisor {
public:
    /// A supervisor whose waits also end on the reports of fileWatch, when one is given.
    explicit PosixSupervisor(PosixFileWatch* fileWatch = nullptr);
    ~PosixSupervisor() override;
    PosixSupervisor(const PosixSupervisor&) = delete;
    PosixSupervisor& operator=(const PosixSupervisor&) = delete;

    /// Blocks the signals and makes the signalfd, before any run or wait; false (errno set)
    /// when it cannot be made.
    bool receiveSignals();

    void drain() override;
    int stopSignal() const override { return stop; }
    std::string signalName(int signalNumber) const override;
    ChildEnd runChild(const std::string& program,
                      const std::vector<std::string>& arguments) override;
    void wait(std::optional<int> timeoutMilliseconds) override;
    std::int64_t monotonicMilliseconds() override;
    std::optional<std::string> executableFile(const std::string& path) override;
    std::optional<std::string> findInPath(std::string_view name) override;

private:
    PosixFileWatch* watch = nullptr;
    int descriptor = -1;
    int stop = 0;
};

} // namespace vexlin

#endif
