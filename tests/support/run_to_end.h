#ifndef VEXLIN_TESTS_SUPPORT_RUN_TO_END_H
#define VEXLIN_TESTS_SUPPORT_RUN_TO_END_H

#include <optional>

#include "app/run_finish.h"
#include "run/run_end.h"

namespace vexlin {

/// The end of the run that command raises, kind and detail; none when it returns.
template <typename Command> std::optional<RunEnd> caughtRunEnd(Command&& command) {
    try {
        command();
    } catch (const RunEnd& end) {
        return end;
    }
    return std::nullopt;
}

/// The kind of the end of the run that command raises; none when it returns.
template <typename Command> std::optional<ErrorKind> raisedRunEnd(Command&& command) {
    const std::optional<RunEnd> end = caughtRunEnd(command);
    return end ? std::optional<ErrorKind>(end->kind) : std::nullopt;
}

/// Runs command as the entry point runs one and finishes the run as the entry point does (the
/// message of the kind raised, or of success when command returns, then the clean-up). Returns
/// the exit code the program would end with.
template <typename Command> int runToEnd(RunContext& context, Command&& command) {
    return finishRun(context, caughtRunEnd(command).value_or(RunEnd{}));
}

} // namespace vexlin

#endif
