#ifndef VEXLIN_PLATFORM_THREADS_H
#define VEXLIN_PLATFORM_THREADS_H

#include <functional>
#include <thread>

namespace vexlin {

/// Starts a thread that runs body with every signal held back but the faults it may cause
/// itself, so that the signals of a run (an interrupt, a stop, a continue, a window change, a
/// child's end) always reach the main thread, whose handlers restore the terminal and end the
/// run. The caller's own signal mask is
/// the same after the call as before.
std::thread startSignalFreeThread(std::function<void()> body);

} // namespace vexlin

#endif
