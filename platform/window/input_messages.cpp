#include "platform/window/input_messages.h"

#include <cstdlib>

#include "platform/window/window_system.h"

namespace platform {

uint32_t TDoubleClickTracker::Press(TWindowHandle Window, uint32_t DownMessage, uint64_t Buttons,
                                    TWindowPoint Desktop, uint32_t TimeMs, bool WantsDoubleClicks) {
  const bool pair = WantsDoubleClicks && Window == Window_ && DownMessage == Message_ &&
                    Buttons == Buttons_ && TimeMs - Time_ <= kDoubleClickTimeMs &&
                    std::abs(Desktop.X - Point_.X) <= kDoubleClickWidth / 2 &&
                    std::abs(Desktop.Y - Point_.Y) <= kDoubleClickHeight / 2;
  if (pair) {
    Window_ = 0;
    Message_ = 0;
    return DownMessage + 2;
  }
  Window_ = Window;
  Message_ = DownMessage;
  Buttons_ = Buttons;
  Point_ = Desktop;
  Time_ = TimeMs;
  return DownMessage;
}

namespace {

struct TTypedText {
  TLoopMessage Key;
  std::u16string Text;
};
thread_local TTypedText t_Typed;

bool SameMessage(const TLoopMessage& A, const TLoopMessage& B) {
  return A.Message == B.Message && A.WParam == B.WParam && A.LParam == B.LParam && A.Window == B.Window;
}

}  // namespace

void SetTypedText(const TLoopMessage& Key, const std::u16string& Text) { t_Typed = {Key, Text}; }

bool TranslateMessage(const TLoopMessage& Message) {
  if (Message.Message != WM_KEYDOWN && Message.Message != WM_SYSKEYDOWN) return false;
  if (t_Typed.Text.empty() || !SameMessage(Message, t_Typed.Key)) return false;
  const uint32_t charMessage = Message.Message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  for (const char16_t c : t_Typed.Text) PostMessage(Message.Window, charMessage, uint64_t(c), Message.LParam);
  t_Typed = {};
  return true;
}

}  // namespace platform
