/*
 * Keeps the keyboard state and the last typed text per thread, and pairs button presses into
 * double clicks. SetKeyState updates the key table and derives the modifier bits from it for cheap
 * reading. SetTypedText parks one key's text until TranslateMessage gets that same key message; a
 * later call replaces text not yet translated.
 */
#include "platform/window/input_messages.h"

#include <cstdlib>

#include "platform/window/window_system.h"

namespace platform {

uint32_t TDoubleClickTracker::Press(TWindowHandle Window, uint32_t DownMessage, uint64_t Buttons,
                                    TWindowPoint Desktop, uint32_t TimeMs, bool WantsDoubleClicks) {
  // The unsigned difference stays right when the millisecond counter wraps: 0xFFFFFF00 to 0x50
  // gives 336. Half the box is 2, so a shift of 2 pixels still pairs and 3 does not.
  const bool pair = WantsDoubleClicks && Window == Window_ && DownMessage == Message_ &&
                    Buttons == Buttons_ && TimeMs - Time_ <= kDoubleClickTimeMs &&
                    std::abs(Desktop.X - Point_.X) <= kDoubleClickWidth / 2 &&
                    std::abs(Desktop.Y - Point_.Y) <= kDoubleClickHeight / 2;
  if (pair) {
    // Forgetting the press makes a third quick click a plain down message again.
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

// The pointer position is left out of the comparison.
bool SameMessage(const TLoopMessage& A, const TLoopMessage& B) {
  return A.Message == B.Message && A.WParam == B.WParam && A.LParam == B.LParam && A.Window == B.Window;
}

}  // namespace

void SetTypedText(const TLoopMessage& Key, const std::u16string& Text) { t_Typed = {Key, Text}; }

constinit thread_local uint32_t detail::HeldModifierBits = 0;

namespace {
// Bit 7 is set while the key is down; bit 0 flips with each press.
thread_local uint8_t t_Keys[256];

// The generic key of a side's key, or 0.
uint32_t GenericKeyOf(uint32_t Key) {
  if (Key == VK_LSHIFT || Key == VK_RSHIFT) return VK_SHIFT;
  if (Key == VK_LCONTROL || Key == VK_RCONTROL) return VK_CONTROL;
  if (Key == VK_LMENU || Key == VK_RMENU) return VK_MENU;
  return 0;
}
}  // namespace

int16_t GetKeyState(uint32_t VirtualKey) {
  if (VirtualKey > 255) return 0;
  const uint8_t k = t_Keys[VirtualKey];
  return int16_t((k & 0x80 ? 0x8000 : 0) | (k & 1));
}

void SetKeyState(uint32_t VirtualKey, bool Down) {
  if (VirtualKey > 255) return;
  uint8_t& k = t_Keys[VirtualKey];
  // Only the change from up to down flips the toggle, so auto-repeat presses leave it alone.
  if (Down && !(k & 0x80)) k ^= 1;
  k = uint8_t(Down ? k | 0x80 : k & ~0x80);
  if (const uint32_t generic = GenericKeyOf(VirtualKey)) {
    // With both Shift keys down, releasing one keeps VK_SHIFT down, and pressing the second does
    // not flip its toggle.
    const bool any = t_Keys[generic == VK_SHIFT    ? VK_LSHIFT
                           : generic == VK_CONTROL ? VK_LCONTROL
                                                   : VK_LMENU] & 0x80 ||
                     t_Keys[generic == VK_SHIFT    ? VK_RSHIFT
                           : generic == VK_CONTROL ? VK_RCONTROL
                                                   : VK_RMENU] & 0x80;
    uint8_t& g = t_Keys[generic];
    if (any && !(g & 0x80)) g ^= 1;
    g = uint8_t(any ? g | 0x80 : g & ~0x80);
  }
  auto down = [](uint32_t Key) { return (t_Keys[Key] & 0x80) != 0; };
  // Computed after the generic keys are updated, as it reads them: Shift with Ctrl gives 2 | 8 =
  // 10.
  detail::HeldModifierBits = (down(VK_LWIN) || down(VK_RWIN) ? 1u : 0u) | (down(VK_SHIFT) ? 2u : 0u) |
                             (down(VK_MENU) ? 4u : 0u) | (down(VK_CONTROL) ? 8u : 0u);
}


bool TranslateMessage(const TLoopMessage& Message) {
  if (Message.Message != WM_KEYDOWN && Message.Message != WM_SYSKEYDOWN) return false;
  if (t_Typed.Text.empty() || !SameMessage(Message, t_Typed.Key)) return false;
  const uint32_t charMessage = Message.Message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The characters are taken next, ahead of input already queued (a key-up
  // pumped in the same batch as its press): each goes first, last one first.
  for (auto c = t_Typed.Text.rbegin(); c != t_Typed.Text.rend(); ++c)
    PostMessageFirst(Message.Window, charMessage, uint64_t(*c), Message.LParam);
  // Cleared so that translating the same message twice does not type its text twice.
  t_Typed = {};
  return true;
}

}  // namespace platform
