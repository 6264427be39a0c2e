#ifndef VEXLIN_TESTS_SUPPORT_PROGRAM_RUN_H
#define VEXLIN_TESTS_SUPPORT_PROGRAM_RUN_H

#include <chrono>
#include <string>
#include <vector>

namespace vexlin {

/// How a program run by runProgram ended.
struct ProgramResult {
    /// The exit code; -1 when the program did not exit by itself (killed, or never started).
    int exitCode = -1;
    /// The signal that ended the program; 0 when it exited.
    int signal = 0;
    /// Everything the program wrote to its standard output and standard error, interleaved.
    std::string output;
};

/// Runs program (a path, no search) with argv {program, args...} in workingDirectory, without a
/// shell. Standard output and standard error go into one pipe (never a terminal); standard input
/// reads stdinBytes and then end of input. The environment holds LANG=C, PATH, TMPDIR, the
/// sanitizer options and VEXLIN_READERS of the test's own environment, then environment
/// ("NAME=value", replacing an entry of the same name). A program still running after timeout is
/// killed with its process group and the test fails.
ProgramResult runProgram(const std::string& program, std::vector<std::string> args,
                         const std::string& workingDirectory, const std::string& stdinBytes = "",
                         const std::vector<std::string>& environment = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

/// The environment runProgram gives a child: LANG=C, PATH, TMPDIR, the sanitizer options and
/// VEXLIN_READERS of the test's own environment, then additions ("NAME=value", replacing an entry
/// of that name).
std::vector<std::string> childEnvironment(const std::vector<std::string>& additions);

/// The C string pointers of strings, ended by a null pointer, as exec takes them.
std::vector<char*> execPointers(std::vector<std::string>& strings);

/// In a child between fork and exec: a process group of its own, standard input from inputFd,
/// standard output and standard error to outputFd, no signal blocked.
void prepareChild(int inputFd, int outputFd);

/// Writes text to standard error with a plain system call, the only kind that is safe between
/// fork and exec.
void writeBeforeExec(const char* text);

} // namespace vexlin

#endif
