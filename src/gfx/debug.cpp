/*
 * Formats a printf-style message and writes it to stderr, followed by a newline.
 */
#include "gfx/debug.h"

#include <cstdarg>
#include <cstdio>

namespace ombrel::gfx {

void DebugOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace ombrel::gfx
