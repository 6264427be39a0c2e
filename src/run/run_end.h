#ifndef VEXLIN_RUN_RUN_END_H
#define VEXLIN_RUN_RUN_END_H

#include <string>
#include <utility>
#include <vector>

#include "run/error_kind.h"

namespace vexlin {

/// The end of a run raised from wherever it is decided: it unwinds to the entry point, which
/// shows the message of kind, cleans up and returns kind as the exit code. The destructors on
/// the way close what is open and drop unfinished replacements of files.
/// detail carries what the message names beyond its fixed words (the file and the system's
/// reason of a failed write, say); empty for the kinds whose message has none.
struct RunEnd {
    ErrorKind kind = ErrorKind::Success;
    std::string detail;
    /// True when the screen shows the detail in place of the kind's own message: setup's keys
    /// refused where a script typed them. Otherwise the detail goes only where the screen does
    /// not: plain output and the standard error.
    bool detailOnScreen = false;
};

/// Ends the run with kind and the detail of its message.
[[noreturn]] inline void endRun(ErrorKind kind, std::string detail = {}) {
    throw RunEnd{kind, std::move(detail)};
}

/// The detail of a command line that fits no command: its words.
inline std::string commandLineDetail(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line.empty() ? "no command was given"
                        : "\"" + line + "\" is none of the commands, or not with that many words";
}

} // namespace vexlin

#endif
