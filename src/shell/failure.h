#pragma once
// A failure the program ends with, carried back from where it happened to main, the one place
// that tells the viewer and exits: what goes to the debugger output, the message box, and the
// exit status (1 content and sound, 5 window and device or the question cancelled, 10 no
// message box could be shown).

#include <cstdint>
#include <string>

namespace ombrel::shell {

struct Failure {
    int exitCode = 0;         // 0 while nothing has failed
    std::string debugOutput;  // written to the debugger output first, when not empty
    std::string caption;      // the message box; none when both caption and text are empty
    std::string text;
    uint32_t boxStyle = 0;

    explicit operator bool() const { return exitCode != 0; }
    /// Records the failure and returns false, so that a step can end with `return failure.Set(…)`.
    bool Set(int code, std::string boxCaption, std::string boxText, uint32_t style, std::string debug = {});
};

/// Shows `failure` (its debugger output, then its message box) and returns its exit status.
int Report(const Failure& failure);

}  // namespace ombrel::shell
