/*
 * Answers time queries from one replaceable source, the steady clock until another is set.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace ombrel::platform {
namespace {

class SteadyClock final : public ClockSource {
public:
    uint32_t Ticks() override {
        // Cutting to 32 bits makes the count wrap after about 49.7 days.
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Since()).count());
    }
    int64_t Counter() override { return std::chrono::duration_cast<std::chrono::nanoseconds>(Since()).count(); }
    int64_t Frequency() override { return 1000000000; }

private:
    static std::chrono::steady_clock::duration Since() {
        // Set on the first call only, so ticks and counter share one start.
        static const auto start = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - start;
    }
};

// Read from the sound thread too (the soundtrack clock), hence atomic.
std::atomic<ClockSource*> g_source{nullptr};

ClockSource& Current() {
    // Pairs with the release in SetClockSource: a thread that sees the new pointer also sees the
    // object set up before it.
    ClockSource* source = g_source.load(std::memory_order_acquire);
    return source ? *source : SystemClock();
}

}  // namespace

ClockSource& SystemClock() {
    static SteadyClock clock;
    return clock;
}

// The source is not owned and must outlive its use.
void SetClockSource(ClockSource* source) { g_source.store(source, std::memory_order_release); }

uint32_t GetTickCount() { return Current().Ticks(); }

bool QueryPerformanceCounter(int64_t* count) {
    if (!count) return false;
    *count = Current().Counter();
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
    if (!frequency) return false;
    *frequency = Current().Frequency();
    return true;
}

}  // namespace ombrel::platform
