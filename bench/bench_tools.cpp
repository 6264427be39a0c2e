// Small helpers for the benchmarks, built by bench/run.sh with g++ -O2:
//
//   bench_tools time [-o FILE] [-C DIR] [-t SECONDS] -- COMMAND [ARG...]
//       Runs COMMAND once, its standard output to FILE (default /dev/null) and its standard
//       input and error to /dev/null, and prints "SECONDS MAXRSS_KIB STATUS RCHAR" on one line:
//       the wall time from fork to the end of the wait, the peak resident memory that wait4
//       reports (the child and every descendant it waited for), its exit code (128 + n for
//       signal n, "timeout" when it was killed after -t SECONDS) and the bytes it read through
//       read calls, rchar of /proc/PID/io (with every descendant it waited for; -1 when the
//       kernel does not count it).
//   bench_tools spawn-each [-C DIR] LIST
//       Starts each line of LIST in turn and waits for it; a line is an argument vector whose
//       words are separated by tab characters. Every child's standard streams are /dev/null.
//       Prints the number of commands and how many of them did not exit with 0.
//   bench_tools read-all LIST
//       Reads every file named in LIST (one path a line) once from start to end in 128 KiB
//       blocks; prints the number of files and bytes read.
//   bench_tools read-seek LIST
//       What a reader that seeks costs: for each line "PATH<TAB>OFFSET<TAB>BYTES" of LIST it
//       opens PATH, takes its size with fstat, reads the file's last 64 KiB (all of it when it
//       is smaller) with one pread, reads BYTES bytes from OFFSET with one more, and closes it.
//   bench_tools copy-sync SOURCE TARGET [ALSO_READ]
//       Copies SOURCE the way a crash-safe writer replaces a file: written in 128 KiB blocks
//       under TARGET.partial beside TARGET, fsync'ed, and renamed over TARGET.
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vexlin {

namespace {

[[noreturn]] void usage() {
    std::fputs("usage: bench_tools time [-o FILE] [-C DIR] [-t SECONDS] -- COMMAND [ARG...]\n"
               "       bench_tools spawn-each [-C DIR] LIST\n"
               "       bench_tools read-all LIST\n"
               "       bench_tools read-seek LIST\n"
               "       bench_tools copy-sync SOURCE TARGET [ALSO_READ]\n",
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

/// rchar of a child that has ended and is not yet reaped: the bytes it and every descendant it
/// reaped read through read calls; -1 when /proc does not give it.
long long readCharacters(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/io";
    std::ifstream input(path);
    std::string key;
    long long value = -1;
    while (input >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

/// Waits until pid has ended without reaping it, so that its /proc entry can still be read.
void waitEnded(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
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
            siginfo_t info{};
            info.si_pid = 0;
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                break;
            }
            if (secondsNow() - start > timeoutSeconds) {
                kill(pid, SIGKILL);
                waitEnded(pid);
                timedOut = true;
                break;
            }
            timespec pause{0, 1'000'000L};
            nanosleep(&pause, nullptr);
        }
    } else {
        waitEnded(pid);
    }
    // The time ends when the child has ended; reading /proc and reaping come after it.
    const double seconds = secondsNow() - start;
    const long long rchar = readCharacters(pid);
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        std::printf("%.6f %ld timeout %lld\n", seconds, usage.ru_maxrss, rchar);
    } else {
        std::printf("%.6f %ld %d %lld\n", seconds, usage.ru_maxrss, exitCodeOf(status), rchar);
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

/// The fields of a line separated by tab characters.
std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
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
        commands.push_back(tabFields(line));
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

int readSeek(int argc, char** argv) {
    if (argc != 3) {
        usage();
    }
    constexpr std::size_t tailBytes = 64 * 1024;
    std::vector<char> tail(tailBytes);
    std::vector<char> member;
    long long bytes = 0;
    std::size_t files = 0;
    for (const std::string& line : linesOf(argv[2])) {
        const std::vector<std::string> fields = tabFields(line);
        if (fields.size() != 3) {
            std::fprintf(stderr, "read-seek: not PATH<TAB>OFFSET<TAB>BYTES: %s\n", line.c_str());
            return 2;
        }
        const long long offset = std::atoll(fields[1].c_str());
        const auto memberBytes = static_cast<std::size_t>(std::atoll(fields[2].c_str()));
        const int fd = open(fields[0].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(fields[0].c_str());
            continue;
        }
        ++files;
        struct stat status {};
        if (fstat(fd, &status) == 0) {
            const off_t from = status.st_size > static_cast<off_t>(tailBytes)
                                   ? status.st_size - static_cast<off_t>(tailBytes)
                                   : 0;
            const ssize_t got = pread(fd, tail.data(), tail.size(), from);
            bytes += got > 0 ? got : 0;
            member.resize(memberBytes);
            const ssize_t gotMember = pread(fd, member.data(), member.size(), offset);
            bytes += gotMember > 0 ? gotMember : 0;
        }
        close(fd);
    }
    std::printf("%zu files, %lld bytes\n", files, bytes);
    return 0;
}

int copySync(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        usage();
    }
    static char block[128 * 1024];
    // ALSO_READ is read whole first, as the program reads the area's .DIR file before it
    // writes the listing.
    if (argc == 5) {
        const int also = open(argv[4], O_RDONLY | O_CLOEXEC);
        if (also < 0) {
            std::perror(argv[4]);
            return 2;
        }
        while (read(also, block, sizeof block) > 0) {
        }
        close(also);
    }
    const std::string target = argv[3];
    const std::string partial = target + ".partial";
    const int in = open(argv[2], O_RDONLY | O_CLOEXEC);
    const int out = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        std::perror(in < 0 ? argv[2] : partial.c_str());
        return 2;
    }
    for (;;) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put =
                write(out, block + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                std::perror(partial.c_str());
                return 2;
            }
            written += put;
        }
    }
    close(in);
    if (fsync(out) != 0 || close(out) != 0 || rename(partial.c_str(), target.c_str()) != 0) {
        std::perror(target.c_str());
        return 2;
    }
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
    if (mode == "read-seek") {
        return vexlin::readSeek(argc, argv);
    }
    if (mode == "copy-sync") {
        return vexlin::copySync(argc, argv);
    }
    vexlin::usage();
}
