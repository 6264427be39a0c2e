#include "platform/posix/posix_process_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/interrupt_state.h"

namespace vexlin {

namespace {

using SteadyClock = std::chrono::steady_clock;

sigset_t interruptSignalSet() {
    sigset_t set{};
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

/// Tells the parent why the child could not start and ends it. Async-signal-safe.
[[noreturn]] void failChild(int reportFd, int errorNumber) {
    if (::write(reportFd, &errorNumber, sizeof errorNumber) < 0) {
        // The parent then sees an exit code of 127 and reports a failed run.
    }
    _exit(127);
}

/// The child's side between fork and exec; only async-signal-safe calls, no allocation.
[[noreturn]] void runChild(char* const* argv, const char* directory, rlim_t maxFileBytes,
                           int reportFd, pid_t parent) {
    setpgid(0, 0);
    // A parent killed outright cannot end the child itself, and a tool left running would go on
    // writing into a work directory that the next run makes anew: the kernel ends it instead.
    // A parent that is gone already is seen by the changed parent id.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
        _exit(127);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        // Fails harmlessly for SIGKILL, SIGSTOP and the signals the C library reserves.
        sigaction(signalNumber, &standard, nullptr);
    }
    sigset_t none{};
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (reportFd <= STDERR_FILENO) {
        // The standard streams are about to be replaced; keep the report channel apart.
        reportFd = fcntl(reportFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (reportFd < 0) {
            _exit(127);
        }
    }
    if (chdir(directory) != 0) {
        failChild(reportFd, errno);
    }
    const int nullFd = open("/dev/null", O_RDWR);
    if (nullFd < 0) {
        failChild(reportFd, errno);
    }
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (dup2(nullFd, stream) < 0) {
            failChild(reportFd, errno);
        }
    }
    if (nullFd > STDERR_FILENO) {
        close(nullFd);
    }
    rlimit fileSize{};
    if (getrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        failChild(reportFd, errno);
    }
    fileSize.rlim_cur = std::min(maxFileBytes, fileSize.rlim_max);
    fileSize.rlim_max = fileSize.rlim_cur;
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        failChild(reportFd, errno);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execvp(argv[0], argv);
    failChild(reportFd, errno);
}

/// Waits for pid to end, retrying interrupted waits; its wait status.
int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Rounded up so a wait never ends just before the deadline and spins.
    return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60'000));
}

/// True when pid ended before the deadline (not yet reaped), false when the time ran out.
bool waitUntil(pid_t pid, SteadyClock::time_point deadline, int& status, bool& reaped) {
    reaped = false;
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        bool ended = false;
        while (SteadyClock::now() < deadline) {
            pollfd watch{pidFd, POLLIN, 0};
            const int result = poll(&watch, 1, millisecondsUntil(deadline));
            if (result > 0) {
                ended = true;
                break;
            }
            if (result < 0 && errno != EINTR) {
                break;
            }
        }
        close(pidFd);
        if (ended) {
            return true;
        }
        // A failed poll falls through to the plain check below.
    }
    for (;;) {
        const pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            reaped = true;
            return true;
        }
        if (result < 0 && errno != EINTR) {
            reaped = true;
            status = 0xFF00;
            return true;
        }
        if (SteadyClock::now() >= deadline) {
            return false;
        }
        timespec pause{0, 10'000'000L};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

ChildOutcome PosixProcessRunner::run(const std::vector<std::string>& arguments,
                                     std::string_view workingDirectory, const ChildLimits& limits) {
    if (arguments.empty()) {
        return ChildOutcome::NotStarted;
    }
    // Everything the child needs is made before fork: it must not allocate.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::string directory(workingDirectory.empty() ? "." : workingDirectory);
    const auto maxFileBytes = static_cast<rlim_t>(limits.maxFileBytes);

    int reportPipe[2] = {-1, -1};
    if (pipe2(reportPipe, O_CLOEXEC) != 0) {
        return ChildOutcome::NotStarted;
    }
    // Interrupts wait until the child is registered, and the child does not run our handler.
    const sigset_t interrupts = interruptSignalSet();
    sigset_t previousMask{};
    sigprocmask(SIG_BLOCK, &interrupts, &previousMask);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(reportPipe[0]);
        runChild(argv.data(), directory.c_str(), maxFileBytes, reportPipe[1], parent);
    }
    if (pid < 0) {
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        close(reportPipe[0]);
        close(reportPipe[1]);
        return ChildOutcome::NotStarted;
    }
    // Also set here, so the group exists whichever side runs first.
    setpgid(pid, pid);
    setInterruptChild(pid);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    close(reportPipe[1]);

    int childError = 0;
    ssize_t reportBytes = 0;
    do {
        reportBytes = read(reportPipe[0], &childError, sizeof childError);
    } while (reportBytes < 0 && errno == EINTR);
    close(reportPipe[0]);
    if (reportBytes == static_cast<ssize_t>(sizeof childError)) {
        reap(pid);
        setInterruptChild(0);
        return ChildOutcome::NotStarted;
    }

    const SteadyClock::time_point deadline =
        SteadyClock::now() + std::chrono::milliseconds(std::max(limits.timeoutMilliseconds, 0));
    int status = 0;
    bool reaped = false;
    ChildOutcome outcome = ChildOutcome::Failed;
    if (waitUntil(pid, deadline, status, reaped)) {
        if (!reaped) {
            status = reap(pid);
        }
        outcome = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Exited
                                                                : ChildOutcome::Failed;
    } else {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        reap(pid);
        outcome = ChildOutcome::TimedOut;
    }
    setInterruptChild(0);
    return outcome;
}

} // namespace vexlin
