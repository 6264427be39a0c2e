#include "support/program_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vexlin {

namespace {

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& additions) {
    std::vector<std::string> entries = {"LANG=C"};
    const char* path = std::getenv("PATH");
    entries.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
    for (const char* name :
         {"TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "VEXLIN_READERS"}) {
        if (const char* value = std::getenv(name); value != nullptr) {
            entries.push_back(std::string(name) + "=" + value);
        }
    }
    for (const std::string& addition : additions) {
        const std::string name = addition.substr(0, addition.find('='));
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (same != entries.end()) {
            *same = addition;
        } else {
            entries.push_back(addition);
        }
    }
    return entries;
}

std::vector<char*> execPointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

void prepareChild(int inputFd, int outputFd) {
    ::setpgid(0, 0);
    ::dup2(inputFd, STDIN_FILENO);
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(outputFd, STDERR_FILENO);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
}

void writeBeforeExec(const char* text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(ignored);
}

ProgramResult runProgram(const std::string& program, std::vector<std::string> args,
                         const std::string& workingDirectory, const std::string& stdinBytes,
                         const std::vector<std::string>& environment,
                         std::chrono::milliseconds timeout) {
    ProgramResult result;
    std::vector<std::string> argvStrings = {program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = execPointers(argvStrings);
    std::vector<std::string> envStrings = childEnvironment(environment);
    std::vector<char*> envp = execPointers(envStrings);

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        for (int* fd : {&inPipe[0], &inPipe[1], &outPipe[0], &outPipe[1]}) {
            closeIfOpen(*fd);
        }
        return result;
    }

    // A child that stops reading its input must not kill the test with SIGPIPE: the signal is
    // held while the input is written and a pending one is taken away afterwards.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t oldMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &oldMask);

    const pid_t pid = ::fork();
    if (pid == 0) {
        prepareChild(inPipe[0], outPipe[1]);
        if (::chdir(workingDirectory.c_str()) != 0) {
            writeBeforeExec("runProgram: cannot change to the working directory\n");
            ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        writeBeforeExec("runProgram: cannot execute the program\n");
        ::_exit(127);
    }
    closeIfOpen(inPipe[0]);
    closeIfOpen(outPipe[1]);
    int inFd = inPipe[1];
    int outFd = outPipe[0];
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        closeIfOpen(inFd);
        closeIfOpen(outFd);
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        return result;
    }
    // Also set here, so that a kill of the group right after the fork cannot miss the child.
    ::setpgid(pid, pid);
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    ::fcntl(outFd, F_SETFL, O_NONBLOCK);
    if (stdinBytes.empty()) {
        closeIfOpen(inFd);
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t written = 0;
    int status = 0;
    bool exited = false;
    bool timedOut = false;
    while (outFd >= 0 || !exited) {
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        pollfd fds[2] = {};
        nfds_t count = 0;
        if (outFd >= 0) {
            fds[count++] = {outFd, POLLIN, 0};
        }
        if (inFd >= 0) {
            fds[count++] = {inFd, POLLOUT, 0};
        }
        // A short wait keeps the exit check going while the pipes are quiet.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const int waitMilliseconds =
            static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 20));
        ::poll(fds, count, waitMilliseconds);
        if (outFd >= 0) {
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(outFd, buffer, sizeof buffer);
                if (got > 0) {
                    result.output.append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    closeIfOpen(outFd);
                    break;
                } else {
                    break;
                }
            }
        }
        if (inFd >= 0) {
            const ssize_t put =
                ::write(inFd, stdinBytes.data() + written, stdinBytes.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
            }
            if (written == stdinBytes.size() || (put < 0 && errno != EAGAIN && errno != EINTR)) {
                closeIfOpen(inFd);
            }
        }
    }
    if (timedOut) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        if (!exited) {
            ::waitpid(pid, &status, 0);
        }
        ADD_FAILURE() << program << " was still running after " << timeout.count()
                      << " ms and was killed; its output so far:\n"
                      << result.output;
    }
    closeIfOpen(inFd);
    closeIfOpen(outFd);

    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec noWait = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace vexlin
