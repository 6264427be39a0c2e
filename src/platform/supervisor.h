#ifndef VEXLIN_PLATFORM_SUPERVISOR_H
#define VEXLIN_PLATFORM_SUPERVISOR_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlin {

/// How a program run by a Supervisor ended.
struct ChildEnd {
    /// False when it could not be started; errorNumber says why.
    bool started = false;
    int errorNumber = 0;
    /// Its exit code, or 128 + the signal that ended it; -1 when it was lost from sight
    /// (errorNumber says why).
    int exitCode = -1;
};

/// What a program that runs for long and runs others takes from the system (vexlin-areas): it
/// receives the signals that ask it to stop (SIGINT, SIGTERM, SIGHUP) as news instead of being
/// ended by them, runs programs one at a time, passing such a signal on to the one running, and
/// waits for a signal, a report of a FileWatch or a time.
class Supervisor {
public:
    virtual ~Supervisor() = default;
    /// Takes the signals that came and notes the first stop signal among them.
    virtual void drain() = 0;
    /// The first stop signal that came, 0 while none has.
    virtual int stopSignal() const = 0;
    /// The name of a signal ("SIGTERM").
    virtual std::string signalName(int signalNumber) const = 0;
    /// Runs program (a path; its first argument is program itself) with arguments, without a
    /// shell, in the current directory, with standard input, output and error on /dev/null, and
    /// waits for it. A stop signal that comes meanwhile is passed on to it once, so that it ends
    /// the way it ends on that signal by itself.
    virtual ChildEnd runChild(const std::string& program,
                              const std::vector<std::string>& arguments) = 0;
    /// Waits until a signal comes, the file watch reports changes, or timeoutMilliseconds have
    /// passed (no time: until one of the others).
    virtual void wait(std::optional<int> timeoutMilliseconds) = 0;
    /// Milliseconds of a clock that only moves forward.
    virtual std::int64_t monotonicMilliseconds() = 0;
    /// The program file at path as an absolute path without links, so that the file read is the
    /// one that runs; empty when it is not an executable regular file.
    virtual std::optional<std::string> executableFile(const std::string& path) = 0;
    /// name in the first directory of PATH that holds it as an executable regular file, as
    /// executableFile gives it. An empty entry of PATH (the current directory) is passed over:
    /// a BBS directory should not lend programs.
    virtual std::optional<std::string> findInPath(std::string_view name) = 0;
};

} // namespace vexlin

#endif
