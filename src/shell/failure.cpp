/*
 * Carries a failure up to the program's end and there turns it into debugger output, a message box
 * and an exit status; Set overwrites whatever was recorded before.
 */
#include "shell/failure.h"

#include <cstdio>
#include <utility>

#include "platform/message_box.h"

namespace ombrel::shell {

bool Failure::Set(int code, std::string boxCaption, std::string boxText, uint32_t style, std::string debug) {
    exitCode = code;
    caption = std::move(boxCaption);
    text = std::move(boxText);
    boxStyle = style;
    debugOutput = std::move(debug);
    return false;
}

int Report(const Failure& failure) {
    if (!failure.debugOutput.empty()) platform::OutputDebugStringA(failure.debugOutput.c_str());
    if (!failure.caption.empty() || !failure.text.empty())
        platform::MessageBoxA(nullptr, failure.text.c_str(), failure.caption.c_str(), failure.boxStyle);
    // Null flushes all open output streams, so buffered text is out before the caller exits.
    std::fflush(nullptr);
    return failure.exitCode;
}

}  // namespace ombrel::shell
