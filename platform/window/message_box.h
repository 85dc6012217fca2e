// Message boxes: a modal text with a row of buttons, answered by the button
// chosen.
//
// With a window system (the SDL backend) a real dialog shows, over the owner's
// window when it has one, and waits: Return chooses the default button,
// Escape (or closing the box) the cancelling one. Without one nobody could
// answer: the caption and text go to stderr and the box answers its default
// button at once.
//
// Threads: any thread; the call blocks until the box is answered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/windows.h"

namespace platform {

// The buttons (Type's low four bits; other values count as MB_OK).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
// The icon (bits 4-7).
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
// The default button (bits 8-11): the first unless one of these names another.
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;

// The answers.
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDABORT = 3;
constexpr int32_t IDRETRY = 4;
constexpr int32_t IDIGNORE = 5;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

// The buttons of Type, left to right, as their answers.
std::vector<int32_t> MessageBoxButtons(uint32_t Type);
// The answer of Return (the default button; the last when Type names one
// beyond the row) and of Escape (Cancel where there is one, else No, else
// the last button).
int32_t MessageBoxDefault(uint32_t Type);
int32_t MessageBoxEscape(uint32_t Type);
// The label of an answer's button ("OK", "Cancel", ...).
const char* MessageBoxLabel(int32_t Answer);

// The most lines a box shows: the first kMessageBoxMaxLines of a longer
// text, then a line of "\u2026" (the box stays on the screen, its buttons
// within reach).
constexpr size_t kMessageBoxMaxLines = 30;
// Text with its line breaks as the desktop's boxes draw them: each CR LF
// pair and each lone CR (the breaks of the program's message texts) becomes
// one LF; a box would draw a CR as a glyph of its own. Cut after
// kMessageBoxMaxLines lines.
std::u16string MessageBoxText(const std::u16string& Text);

// Shows the box (its text through MessageBoxText) and answers the button chosen (see above). Owner may be 0 or
// a window that no longer exists.
int32_t MessageBox(TWindowHandle Owner, const std::u16string& Text, const std::u16string& Caption,
                   uint32_t Type);

}  // namespace platform
