#pragma once
// Message boxes and the debugger output of the original platform. A box is a modal SDL dialog;
// where none can be shown (no display, as in CI or a capture run) the box returns 0, "the box
// failed to open", and its caption and text still reach stderr, so no message is lost.

namespace ombrel::platform {

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

/// Shows `text` under `caption` with the buttons `type` names; returns the button pressed, or 0
/// when the box could not be shown. `owner` is accepted for the familiar shape and ignored.
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type);

/// One message to the debugger output: stderr, followed by a line feed unless it ends with one.
void OutputDebugStringA(const char* text);

/// Replaces the dialog for tests: the answer every later box returns; -1 makes every box fail to
/// open (it returns 0), 0 restores real boxes.
void SetMessageBoxAnswerForTesting(int answer);

}  // namespace ombrel::platform
