#ifndef VEXLIN_TOOLS_AREAS_POSIX_PROCESSES_H
#define VEXLIN_TOOLS_AREAS_POSIX_PROCESSES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlin {

/// The signals that end vexlin-areas (SIGINT, SIGTERM, SIGHUP) and the ends of its children,
/// received through one descriptor that a wait can include. Making one blocks these signals in
/// the process; the children it starts get them unblocked, at their default actions.
class SignalInbox {
public:
    SignalInbox();
    ~SignalInbox();
    SignalInbox(const SignalInbox&) = delete;
    SignalInbox& operator=(const SignalInbox&) = delete;

    /// False when the descriptor could not be made.
    bool ready() const { return descriptor >= 0; }
    /// The descriptor that is readable while signals wait.
    int fd() const { return descriptor; }
    /// Takes the waiting signals and notes the first stop signal among them.
    void drain();
    /// The first stop signal that came, 0 while none has.
    int stopSignal() const { return stop; }

private:
    int descriptor = -1;
    int stop = 0;
};

/// How a child ended.
struct ChildEnd {
    /// False when it could not be started; errorNumber says why.
    bool started = false;
    int errorNumber = 0;
    /// Its exit code, or 128 + the signal that ended it.
    int exitCode = -1;
};

/// Runs program (a path; argv[0] is program itself) with arguments, without a shell, in the
/// current directory, with standard input, output and error on /dev/null, and waits for it. A
/// stop signal that inbox receives meanwhile is passed on to the child once, so that it ends
/// the way it ends on that signal by itself.
ChildEnd runChild(SignalInbox& inbox, const std::string& program,
                  const std::vector<std::string>& arguments);

/// The program to run as vexlin, as an absolute path without links: given as a path when it
/// holds "/", else looked up by that name in PATH; without it, "vexlin" beside selfPath, then
/// in PATH. Empty when no executable file is found that way.
std::optional<std::string> findVexlin(std::string_view given, std::string_view selfPath);

/// Milliseconds of a clock that only moves forward.
std::int64_t monotonicMilliseconds();

/// The local time now as "YYYY-MM-DD HH:MM:SS".
std::string localTimestamp();

/// The text of an error number.
std::string errorText(int errorNumber);

/// The name of a signal ("SIGTERM").
std::string signalName(int signalNumber);

} // namespace vexlin

#endif
