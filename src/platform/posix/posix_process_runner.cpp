#include "platform/posix/posix_process_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/interrupt_state.h"

namespace vexlin {

namespace {

using SteadyClock = std::chrono::steady_clock;

/// The signals whose handlers must not run in the child between its start and exec: the child
/// shares this process's memory, and the stop handlers would touch the terminal from it.
sigset_t interruptSignalSet() {
    sigset_t set{};
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

/// What the child needs between its start and exec; everything is made before the start, since
/// the child shares the parent's memory and must not allocate.
struct ChildStart {
    char* const* argv = nullptr;
    /// The program's full path when it was found ahead, else null for a search of PATH.
    const char* programPath = nullptr;
    const char* directory = nullptr;
    rlim_t maxFileBytes = 0;
    pid_t parent = 0;
    /// Set by the child when it cannot start the program; the parent reads it once the child
    /// has gone on to the program or ended.
    int startError = 0;
};

/// Records why the child could not start the program and ends it. Async-signal-safe.
[[noreturn]] void failChild(ChildStart& start, int errorNumber) {
    start.startError = errorNumber != 0 ? errorNumber : ENOEXEC;
    _exit(127);
}

/// The child's side between its start and exec: only async-signal-safe calls, no allocation.
/// It runs on a stack of its own in the parent's memory while the parent waits.
int runChild(void* argument) {
    ChildStart& start = *static_cast<ChildStart*>(argument);
    // A session of its own, which makes it the leader of its own process group too, and leaves
    // it without a controlling terminal: a tool that asks for a password on /dev/tty fails at
    // once instead of stopping until its time runs out, and nothing it does reaches the
    // sysop's terminal. The parent waits until exec, so the child is no group leader yet.
    if (setsid() < 0) {
        failChild(start, errno);
    }
    // A parent killed outright cannot end the child itself, and a tool left running would go on
    // writing into a work directory that the next run makes anew: the kernel ends it instead.
    // A parent that is gone already is seen by the changed parent id.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != start.parent) {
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
    if (chdir(start.directory) != 0) {
        failChild(start, errno);
    }
    const int nullFd = open("/dev/null", O_RDWR);
    if (nullFd < 0) {
        failChild(start, errno);
    }
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (dup2(nullFd, stream) < 0) {
            failChild(start, errno);
        }
    }
    if (nullFd > STDERR_FILENO) {
        close(nullFd);
    }
    rlimit fileSize{};
    if (getrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        failChild(start, errno);
    }
    fileSize.rlim_cur = std::min(start.maxFileBytes, fileSize.rlim_max);
    fileSize.rlim_max = fileSize.rlim_cur;
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        failChild(start, errno);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (start.programPath != nullptr) {
        execve(start.programPath, start.argv, environ);
    }
    // The search of PATH decides whenever the path found ahead does not start (a script
    // without "#!" is run by the shell that way).
    execvp(start.argv[0], start.argv);
    failChild(start, errno);
}

/// The stack the child runs on until exec; one child starts at a time.
alignas(64) unsigned char childStack[256 * 1024];

/// True for the errors after which a search of PATH goes on to the next folder.
bool searchGoesOn(int errorNumber) {
    return errorNumber == EACCES || errorNumber == ENOENT || errorNumber == ENOTDIR ||
           errorNumber == ESTALE || errorNumber == ENODEV || errorNumber == ETIMEDOUT;
}

/// The file that a search of PATH for name would start, when it can be told without starting
/// it: the first folder's entry that is an executable regular file, where every folder before
/// has none. Empty when the search has to decide.
std::string programInPath(const std::string& name, const std::string& path) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        // An empty element names the current directory.
        const std::string folder = end == start ? "." : path.substr(start, end - start);
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            struct stat status {};
            return stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? candidate
                                                                                    : "";
        }
        if (!searchGoesOn(errno) || end == path.size()) {
            return "";
        }
        start = end + 1;
    }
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

std::string PosixProcessRunner::programPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return "";
    }
    const char* pathVariable = std::getenv("PATH");
    // Without PATH the C library searches its default folders.
    const std::string path = pathVariable != nullptr ? pathVariable : "/bin:/usr/bin";
    if (path != foundForPath) {
        found.clear();
        foundForPath = path;
    }
    const auto known = found.find(name);
    if (known != found.end()) {
        return known->second;
    }
    std::string program = programInPath(name, path);
    // Only a hit is kept: a program installed during the run is still found.
    if (!program.empty()) {
        found.emplace(name, program);
    }
    return program;
}

ChildOutcome PosixProcessRunner::run(const std::vector<std::string>& arguments,
                                     std::string_view workingDirectory, const ChildLimits& limits) {
    if (arguments.empty()) {
        return ChildOutcome::NotStarted;
    }
    // Everything the child needs is made before it starts: it must not allocate.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::string directory(workingDirectory.empty() ? "." : workingDirectory);
    const std::string program = programPath(arguments[0]);
    ChildStart start;
    start.argv = argv.data();
    start.programPath = program.empty() ? nullptr : program.c_str();
    start.directory = directory.c_str();
    start.maxFileBytes = static_cast<rlim_t>(limits.maxFileBytes);
    start.parent = getpid();

    // Interrupts wait until the child is registered, and the child does not run our handler.
    const sigset_t interrupts = interruptSignalSet();
    sigset_t previousMask{};
    sigprocmask(SIG_BLOCK, &interrupts, &previousMask);
    // The child shares this process's memory and runs on its own stack until it has started
    // the program (or ended), and only then does this process go on: no copy of the parent's
    // page tables is made for a child that replaces them at once. posix_spawn would do as
    // much, but it cannot set the parent-death signal and the file-size limit in the child.
    const pid_t pid =
        clone(runChild, childStack + sizeof childStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    if (pid < 0) {
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        return ChildOutcome::NotStarted;
    }
    // The child is the leader of its process group (its own session) from before exec on.
    setInterruptChild(pid);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    if (start.startError != 0) {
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
        outcome = WIFEXITED(status) && WEXITSTATUS(status) <= limits.highestGoodExitCode
                      ? ChildOutcome::Exited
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
