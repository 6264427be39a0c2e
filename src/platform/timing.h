#ifndef VEXLIN_PLATFORM_TIMING_H
#define VEXLIN_PLATFORM_TIMING_H

namespace vexlin {

/// Tones and waits. Both are for a person at the screen; where nobody watches they may be skipped.
class Timing {
public:
    virtual ~Timing() = default;
    /// Sounds a tone of the given pitch for the given time, then silence.
    virtual void tone(int frequencyHz, int durationMilliseconds) = 0;
    /// Waits the given time.
    virtual void wait(int milliseconds) = 0;
};

} // namespace vexlin

#endif
