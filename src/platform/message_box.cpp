#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

namespace ombrel::platform {
namespace {
int g_testAnswer = 0;
}

void SetMessageBoxAnswerForTesting(int answer) { g_testAnswer = answer; }

void OutputDebugStringA(const char* text) {
    if (!text) return;
    // A terminal is line-based where a debugger is not: end each message with a line feed.
    const size_t length = std::strlen(text);
    std::fputs(text, stderr);
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

int MessageBoxA(void*, const char* text, const char* caption, unsigned type) {
    text = text ? text : "";
    caption = caption ? caption : "";
    // Always on stderr too: a box may be hidden behind a fullscreen window, or not shown at all.
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    std::fflush(stderr);
    if (g_testAnswer) return g_testAnswer < 0 ? 0 : g_testAnswer;

    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    if ((type & 0xF) == MB_YESNOCANCEL) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[count++] = {0, IDNO, "No"};
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
    } else {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
    }
    const Uint32 flags = (type & MB_ICONHAND) ? SDL_MESSAGEBOX_ERROR
                         : (type & 0xF) == MB_YESNOCANCEL ? SDL_MESSAGEBOX_INFORMATION
                                                          : SDL_MESSAGEBOX_WARNING;
    const SDL_MessageBoxData box = {flags, nullptr, caption, text, count, buttons, nullptr};
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return 0;
    // Closing the box without a button counts as its escape button.
    if (pressed < 0) pressed = (type & 0xF) == MB_YESNOCANCEL ? IDCANCEL : IDOK;
    return pressed;
}

}  // namespace ombrel::platform
