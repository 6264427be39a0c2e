#include "platform/posix/posix_supervisor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlin {

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t supervisedSignals() {
    sigset_t set{};
    sigemptyset(&set);
    for (const int signalNumber : stopSignals) {
        sigaddset(&set, signalNumber);
    }
    sigaddset(&set, SIGCHLD);
    return set;
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

/// The exit code of a wait status: the code, or 128 + the signal.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

/// Spawn settings for a child: the supervised signals unblocked and at their default actions.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        sigset_t none{};
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        const sigset_t defaults = supervisedSignals();
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes; }

private:
    posix_spawnattr_t attributes{};
};

/// Spawn file actions that put standard input, output and error on /dev/null.
class NullStreams {
public:
    NullStreams() {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    ~NullStreams() { posix_spawn_file_actions_destroy(&actions); }
    NullStreams(const NullStreams&) = delete;
    NullStreams& operator=(const NullStreams&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions; }

private:
    posix_spawn_file_actions_t actions{};
};

} // namespace

PosixSupervisor::PosixSupervisor(PosixFileWatch* fileWatch) : watch(fileWatch) {}

bool PosixSupervisor::receiveSignals() {
    if (descriptor < 0) {
        const sigset_t set = supervisedSignals();
        sigprocmask(SIG_BLOCK, &set, nullptr);
        descriptor = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    }
    return descriptor >= 0;
}

PosixSupervisor::~PosixSupervisor() {
    if (descriptor >= 0) {
        close(descriptor);
    }
}

void PosixSupervisor::drain() {
    signalfd_siginfo information{};
    while (read(descriptor, &information, sizeof information) ==
           static_cast<ssize_t>(sizeof information)) {
        const int signalNumber = static_cast<int>(information.ssi_signo);
        if (stop == 0 && signalNumber != SIGCHLD) {
            stop = signalNumber;
        }
    }
}

std::string PosixSupervisor::signalName(int signalNumber) const {
    switch (signalNumber) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signalNumber);
    }
}

ChildEnd PosixSupervisor::runChild(const std::string& program,
                                   const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    ChildEnd end;
    const SpawnAttributes attributes;
    const NullStreams streams;
    pid_t child = 0;
    const int spawnError =
        posix_spawn(&child, program.c_str(), streams.get(), attributes.get(), argv.data(), environ);
    if (spawnError != 0) {
        end.errorNumber = spawnError;
        return end;
    }
    end.started = true;
    bool passedOn = false;
    for (;;) {
        int status = 0;
        const pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == child) {
            end.exitCode = exitCodeOf(status);
            return end;
        }
        if (reaped < 0 && errno != EINTR) {
            end.errorNumber = errno;
            return end;
        }
        if (stop != 0 && !passedOn) {
            kill(child, stop);
            passedOn = true;
        }
        pollfd wake{descriptor, POLLIN, 0};
        // SIGCHLD wakes the wait; the timeout only bounds a wake-up that got lost.
        poll(&wake, 1, 1000);
        drain();
    }
}

void PosixSupervisor::wait(std::optional<int> timeoutMilliseconds) {
    pollfd waits[2] = {{descriptor, POLLIN, 0}, {watch != nullptr ? watch->fd() : -1, POLLIN, 0}};
    poll(waits, 2, timeoutMilliseconds ? std::max(*timeoutMilliseconds, 0) : -1);
}

std::int64_t PosixSupervisor::monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::optional<std::string> PosixSupervisor::executableFile(const std::string& path) {
    if (!isExecutableFile(path)) {
        return std::nullopt;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return std::nullopt;
    }
    std::string resolved(real);
    std::free(real);
    return resolved;
}

std::optional<std::string> PosixSupervisor::findInPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        // An empty entry is the current directory, which a BBS directory should not lend
        // programs from.
        if (!directory.empty()) {
            if (std::optional<std::string> found =
                    executableFile(std::string(directory) + "/" + std::string(name))) {
                return found;
            }
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(colon + 1);
    }
}

} // namespace vexlin
