#include "gfx/d3dx/debug_output.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace ombrel::gfx {
namespace {

void WriteToStderr(const char* message) { std::fprintf(stderr, "ombrel: %s\n", message); }

// Loaders may run on worker threads while a test swaps the sink.
std::atomic<DebugOutputSink> g_sink{&WriteToStderr};

}  // namespace

void DebugOutput(const char* message) { g_sink.load(std::memory_order_acquire)(message ? message : "(null)"); }

void DebugOutputF(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugOutput(text);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    return g_sink.exchange(sink ? sink : &WriteToStderr, std::memory_order_acq_rel);
}

}  // namespace ombrel::gfx
