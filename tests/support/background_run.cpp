#include "support/background_run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace vexlin {

BackgroundRun::BackgroundRun(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workingDirectory,
                             const BackgroundOptions& options) {
    std::vector<std::string> argvStrings = {program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = execPointers(argvStrings);
    std::vector<std::string> envStrings = childEnvironment(options.environment);
    std::vector<char*> envp = execPointers(envStrings);
    if (options.stdinBytes.size() > 4096) {
        ADD_FAILURE() << "standard input of " << options.stdinBytes.size()
                      << " bytes may not fit the pipe";
        return;
    }
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // The keys are in the pipe before the program starts; it then reads the end of input.
    const ssize_t put = ::write(inPipe[1], options.stdinBytes.data(), options.stdinBytes.size());
    EXPECT_EQ(put, static_cast<ssize_t>(options.stdinBytes.size()));
    ::close(inPipe[1]);
    rlimit fileLimit{};
    ::getrlimit(RLIMIT_FSIZE, &fileLimit);
    if (options.maxFileBytes) {
        fileLimit.rlim_cur = static_cast<rlim_t>(*options.maxFileBytes);
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        prepareChild(inPipe[0], outPipe[1]);
        if (options.maxFileBytes && ::setrlimit(RLIMIT_FSIZE, &fileLimit) != 0) {
            writeBeforeExec("BackgroundRun: cannot set the file size limit\n");
            ::_exit(126);
        }
        if (::chdir(workingDirectory.c_str()) != 0) {
            writeBeforeExec("BackgroundRun: cannot change to the working directory\n");
            ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        writeBeforeExec("BackgroundRun: cannot execute the program\n");
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(outPipe[0]);
        return;
    }
    // Also set here, so that a kill of the group right after the fork cannot miss the child.
    ::setpgid(pid, pid);
    childPid = pid;
    // The kernel keeps the first 15 bytes of the program's file name as the process name.
    programName = program.substr(program.rfind('/') + 1).substr(0, 15);
    const int outFd = outPipe[0];
    drain = std::thread([this, outFd] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(outFd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            output.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(outFd);
    });
}

BackgroundRun::~BackgroundRun() {
    if (childPid > 0 && !reaped) {
        ::kill(-childPid, SIGKILL);
        ::kill(childPid, SIGKILL);
        reapIfEnded(0);
    }
    if (drain.joinable()) {
        drain.join();
    }
}

bool BackgroundRun::reapIfEnded(int options) {
    if (reaped) {
        return true;
    }
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(childPid, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == childPid || result < 0) {
        reaped = true;
        waitStatus = result == childPid ? status : 0xFF00;
    }
    return reaped;
}

void BackgroundRun::samplePeakMemory() {
    // The kernel's own rusage of a child also counts the forking test process, so the program's
    // high-water mark is read while it still runs.
    // Until its exec the child is a copy of the test process, whose memory does not count.
    std::ifstream status("/proc/" + std::to_string(childPid) + "/status");
    std::string line;
    bool isProgram = false;
    while (std::getline(status, line)) {
        if (line.rfind("Name:", 0) == 0) {
            isProgram = line.substr(line.find_first_not_of(" \t", 5)) == programName;
        } else if (isProgram && line.rfind("VmHWM:", 0) == 0) {
            peakResidentKilobytes = std::max(peakResidentKilobytes, std::atol(line.c_str() + 6));
        }
    }
}

bool BackgroundRun::running() {
    return childPid > 0 && !reapIfEnded(WNOHANG);
}

void BackgroundRun::sendSignal(int signal) {
    if (childPid > 0 && !reaped) {
        ::kill(childPid, signal);
    }
}

BackgroundResult BackgroundRun::wait(std::chrono::milliseconds timeout) {
    BackgroundResult result;
    if (childPid <= 0) {
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        samplePeakMemory();
        if (reapIfEnded(WNOHANG)) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-childPid, SIGKILL);
            ::kill(childPid, SIGKILL);
            reapIfEnded(0);
            ADD_FAILURE() << "the program was still running after " << timeout.count()
                          << " ms and was killed";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (drain.joinable()) {
        drain.join();
    }
    if (WIFEXITED(waitStatus)) {
        result.exitCode = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.signal = WTERMSIG(waitStatus);
    }
    result.peakResidentKilobytes = peakResidentKilobytes;
    result.output = output;
    return result;
}

} // namespace vexlin
