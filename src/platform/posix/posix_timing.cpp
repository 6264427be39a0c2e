#include "platform/posix/posix_timing.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace vexlin {

namespace {

void sleepMilliseconds(int milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    timespec remaining{};
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace

PosixTiming::PosixTiming(PosixConsole& screen, int screenFd)
    : console(screen), outputFd(screenFd), outputIsTerminal(isatty(screenFd) == 1) {}

void PosixTiming::tone(int /*frequencyHz*/, int durationMilliseconds) {
    console.flush();
    if (!outputIsTerminal) {
        return;
    }
    // A terminal has no pitch control; its bell is the nearest thing to the PC speaker.
    if (::write(outputFd, "\a", 1) < 0) {
        return;
    }
    sleepMilliseconds(durationMilliseconds);
}

void PosixTiming::wait(int milliseconds) {
    console.flush();
    if (outputIsTerminal) {
        sleepMilliseconds(milliseconds);
    }
}

} // namespace vexlin
