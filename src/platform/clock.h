#pragma once
// The clocks of the original platform: a millisecond tick counter and a high-resolution
// performance counter, both behind one replaceable source so that capture and benchmark runs
// can drive the film from a virtual clock that advances exactly one frame per frame.

#include <cstdint>

namespace ombrel::platform {

class ClockSource {
public:
    virtual ~ClockSource() = default;
    /// Milliseconds since an arbitrary start; wraps at 2^32 like the original counter.
    virtual uint32_t Ticks() = 0;
    /// Counter value and its frequency in counts per second.
    virtual int64_t Counter() = 0;
    virtual int64_t Frequency() = 0;
};

/// The steady system clock.
ClockSource& SystemClock();
/// Makes `source` the one the functions below read (null: the system clock again).
void SetClockSource(ClockSource* source);

uint32_t GetTickCount();
bool QueryPerformanceCounter(int64_t* count);
bool QueryPerformanceFrequency(int64_t* frequency);

/// A clock that moves only when told: the capture and benchmark runs' frame clock.
class ManualClock final : public ClockSource {
public:
    uint32_t Ticks() override { return uint32_t(microseconds_ / 1000); }
    int64_t Counter() override { return microseconds_; }
    int64_t Frequency() override { return 1000000; }
    void AdvanceMicroseconds(int64_t microseconds) { microseconds_ += microseconds; }

private:
    int64_t microseconds_ = 0;
};

}  // namespace ombrel::platform
