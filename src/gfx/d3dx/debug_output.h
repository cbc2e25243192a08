#pragma once
// Where the graphics layer explains a failure that it reports to its caller only as an HRESULT.
// The original helpers wrote such explanations to the debugger; a console process gets them on
// stderr, and tests can install their own sink to check that a message was given.

namespace ombrel::gfx {

using DebugOutputSink = void (*)(const char* message);

/// Passes one line (no trailing newline needed) to the current sink.
void DebugOutput(const char* message);
/// printf-style convenience; long messages are cut, never overrun.
void DebugOutputF(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Installs `sink` (null restores stderr) and returns the previous one.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

}  // namespace ombrel::gfx
