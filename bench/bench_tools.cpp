// Small helpers for the benchmarks, built by bench/run.sh with g++ -O2:
//
//   bench_tools time [-o FILE] [-C DIR] [-t SECONDS] -- COMMAND [ARG...]
//       Runs COMMAND once, its standard output to FILE (default /dev/null) and its standard
//       input and error to /dev/null, and prints "SECONDS MAXRSS_KIB STATUS" on one line: the
//       wall time from fork to the end of the wait, the peak resident memory that wait4 reports
//       (the child and every descendant it waited for) and its exit code (128 + n for signal n,
//       "timeout" when it was killed after -t SECONDS).
//   bench_tools spawn-each [-C DIR] LIST
//       Starts each line of LIST in turn and waits for it; a line is an argument vector whose
//       words are separated by tab characters. Every child's standard streams are /dev/null.
//       Prints the number of commands and how many of them did not exit with 0.
//   bench_tools read-all LIST
//       Reads every file named in LIST (one path a line) once from start to end in 128 KiB
//       blocks; prints the number of files and bytes read.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vexlin {

namespace {

[[noreturn]] void usage() {
    std::fputs("usage: bench_tools time [-o FILE] [-C DIR] [-t SECONDS] -- COMMAND [ARG...]\n"
               "       bench_tools spawn-each [-C DIR] LIST\n"
               "       bench_tools read-all LIST\n",
               stderr);
    std::exit(2);
}

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

/// The child's side: standard streams, directory, then the program. Only async-signal-safe
/// calls between fork and exec.
[[noreturn]] void execChild(char* const* argv, int stdoutFd, int nullFd, const char* directory) {
    dup2(nullFd, STDIN_FILENO);
    dup2(stdoutFd, STDOUT_FILENO);
    dup2(nullFd, STDERR_FILENO);
    if (directory != nullptr && chdir(directory) != 0) {
        _exit(126);
    }
    execvp(argv[0], argv);
    _exit(127);
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return 255;
}

int timeCommand(int argc, char** argv) {
    std::string outputPath = "/dev/null";
    const char* directory = nullptr;
    double timeoutSeconds = 0;
    int i = 2;
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) {
            usage();
        }
        if (option == "-o") {
            outputPath = argv[++i];
        } else if (option == "-C") {
            directory = argv[++i];
        } else if (option == "-t") {
            timeoutSeconds = std::atof(argv[++i]);
        } else {
            usage();
        }
    }
    if (i >= argc) {
        usage();
    }
    std::vector<std::string> words(argv + i, argv + argc);
    std::vector<char*> childArgv = argvOf(words);
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int outFd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (nullFd < 0 || outFd < 0) {
        std::perror(outputPath.c_str());
        return 2;
    }
    const double start = secondsNow();
    const pid_t pid = fork();
    if (pid == 0) {
        execChild(childArgv.data(), outFd, nullFd, directory);
    }
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    int status = 0;
    rusage usage{};
    bool timedOut = false;
    if (timeoutSeconds > 0) {
        // Polls, so the wait needs no signal handler; 1 ms steps cost nothing next to a run.
        for (;;) {
            const pid_t done = wait4(pid, &status, WNOHANG, &usage);
            if (done == pid) {
                break;
            }
            if (secondsNow() - start > timeoutSeconds) {
                kill(pid, SIGKILL);
                wait4(pid, &status, 0, &usage);
                timedOut = true;
                break;
            }
            timespec pause{0, 1'000'000L};
            nanosleep(&pause, nullptr);
        }
    } else {
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
    }
    const double seconds = secondsNow() - start;
    if (timedOut) {
        std::printf("%.6f %ld timeout\n", seconds, usage.ru_maxrss);
    } else {
        std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, exitCodeOf(status));
    }
    return 0;
}

std::vector<std::string> linesOf(const char* path) {
    std::ifstream input(path);
    if (!input) {
        std::perror(path);
        std::exit(2);
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(input, line)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

int spawnEach(int argc, char** argv) {
    const char* directory = nullptr;
    int i = 2;
    if (i + 1 < argc && std::string(argv[i]) == "-C") {
        directory = argv[i + 1];
        i += 2;
    }
    if (i + 1 != argc) {
        usage();
    }
    std::vector<std::vector<std::string>> commands;
    for (const std::string& line : linesOf(argv[i])) {
        std::vector<std::string> words;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            words.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        commands.push_back(std::move(words));
    }
    if (directory != nullptr && chdir(directory) != 0) {
        std::perror(directory);
        return 2;
    }
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int failures = 0;
    for (std::vector<std::string>& words : commands) {
        std::vector<char*> childArgv = argvOf(words);
        const pid_t pid = fork();
        if (pid == 0) {
            execChild(childArgv.data(), nullFd, nullFd, nullptr);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (exitCodeOf(status) != 0) {
            ++failures;
        }
    }
    std::printf("%zu commands, %d not exiting with 0\n", commands.size(), failures);
    return 0;
}

int readAll(int argc, char** argv) {
    if (argc != 3) {
        usage();
    }
    static char block[128 * 1024];
    long long bytes = 0;
    std::size_t files = 0;
    for (const std::string& path : linesOf(argv[2])) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(path.c_str());
            continue;
        }
        ++files;
        for (;;) {
            const ssize_t got = read(fd, block, sizeof block);
            if (got <= 0) {
                break;
            }
            bytes += got;
        }
        close(fd);
    }
    std::printf("%zu files, %lld bytes\n", files, bytes);
    return 0;
}

} // namespace

} // namespace vexlin

int main(int argc, char** argv) {
    if (argc < 2) {
        vexlin::usage();
    }
    const std::string mode = argv[1];
    if (mode == "time") {
        return vexlin::timeCommand(argc, argv);
    }
    if (mode == "spawn-each") {
        return vexlin::spawnEach(argc, argv);
    }
    if (mode == "read-all") {
        return vexlin::readAll(argc, argv);
    }
    vexlin::usage();
}
