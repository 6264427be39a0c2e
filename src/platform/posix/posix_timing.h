#ifndef VEXLIN_PLATFORM_POSIX_POSIX_TIMING_H
#define VEXLIN_PLATFORM_POSIX_POSIX_TIMING_H

#include "platform/posix/posix_console.h"
#include "platform/timing.h"

namespace vexlin {

/// Tones as the terminal bell and waits as sleeps, both only when outputFd is a terminal, so
/// scripted runs and tests do not wait. The console's output is written out first.
class PosixTiming final : public Timing {
public:
    /// Timing for the screen of console, which writes to outputFd.
    PosixTiming(PosixConsole& screen, int outputFd);

    void tone(int frequencyHz, int durationMilliseconds) override;
    void wait(int milliseconds) override;

private:
    PosixConsole& console;
    int outputFd = -1;
    bool outputIsTerminal = false;
};

} // namespace vexlin

#endif
