#pragma once
// The clocks of the original platform: a millisecond tick counter and a high-resolution
// performance counter, both behind one replaceable source so that capture and benchmark runs
// can drive the film from a virtual clock that advances exactly one frame per frame.

#include <atomic>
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

/// A clock that moves only when told, in microseconds (tests).
class ManualClock final : public ClockSource {
public:
    uint32_t Ticks() override { return uint32_t(microseconds_ / 1000); }
    int64_t Counter() override { return microseconds_; }
    int64_t Frequency() override { return 1000000; }
    void AdvanceMicroseconds(int64_t microseconds) { microseconds_ += microseconds; }

private:
    int64_t microseconds_ = 0;
};

/// The capture and benchmark runs' clock: it stands at frame n of a run at `fps` frames a
/// second. The performance counter reads n at a frequency of fps, the tick counter
/// round(n × 1000 / fps) ms, so every frame lasts exactly 1000 / fps ms on both and two runs
/// read the same values frame for frame.
class FrameClock final : public ClockSource {
public:
    explicit FrameClock(uint32_t fps) : fps_(fps ? fps : 1) {}
    uint32_t Ticks() override {
        const int64_t n = frame_.load(std::memory_order_relaxed);
        return uint32_t((n * 2000 + fps_) / (2 * int64_t(fps_)));  // halves round up
    }
    int64_t Counter() override { return frame_.load(std::memory_order_relaxed); }
    int64_t Frequency() override { return fps_; }
    void SetFrame(int64_t frame) { frame_.store(frame, std::memory_order_relaxed); }
    int64_t frame() const { return frame_.load(std::memory_order_relaxed); }
    uint32_t fps() const { return fps_; }

private:
    uint32_t fps_;
    std::atomic<int64_t> frame_{0};
};

}  // namespace ombrel::platform
