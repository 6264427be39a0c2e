#ifndef VEXLIN_RUN_RUN_END_H
#define VEXLIN_RUN_RUN_END_H

#include "run/error_kind.h"

namespace vexlin {

/// The end of a run raised from wherever it is decided: it unwinds to the entry point, which
/// shows the message of kind, cleans up and returns kind as the exit code. The destructors on
/// the way close what is open and drop unfinished replacements of files.
struct RunEnd {
    ErrorKind kind = ErrorKind::Success;
};

/// Ends the run with kind.
[[noreturn]] inline void endRun(ErrorKind kind) {
    throw RunEnd{kind};
}

} // namespace vexlin

#endif
