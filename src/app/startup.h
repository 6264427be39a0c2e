#ifndef VEXLIN_APP_STARTUP_H
#define VEXLIN_APP_STARTUP_H

#include <span>
#include <string>
#include <vector>

#include "run/command_table.h"
#include "run/run_context.h"

namespace vexlin {

/// Splits the command line into its words: runs of characters with codes 0 to 32 separate them,
/// and there is no quoting, so the words are the same however the shell passed them.
std::vector<std::string> commandLineWords(int argc, const char* const* argv);

/// The keyword as the dispatch compares it: argument 1 cut after 8 characters, a-z upper-cased.
std::string commandWord(const std::string& argument1);

/// vexlin's commands, one row each, in the order of the usage screen: the dispatch and the
/// usage screen read them.
std::span<const CommandRow> vexlinCommands();

/// The whole run: start-up, one command, the message of how it ended and the clean-up. Returns
/// the exit code.
int runProgram(RunContext& context, std::vector<std::string> words);

} // namespace vexlin

#endif
