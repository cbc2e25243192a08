#pragma once
// The debugger output of the original platform: one line on stderr per message.

namespace ombrel::gfx {

void DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ombrel::gfx
