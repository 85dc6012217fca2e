// Input as window messages: the message numbers, the button and modifier
// flags of mouse messages, the parameter layout of key and wheel messages,
// double-click detection and the character messages made from key messages.
//
// Layouts: a mouse message carries the MK_ flags in wParam and the client
// position (signed 16-bit X, Y) in lParam; a wheel message carries the flags
// in wParam's low word and the signed distance (WHEEL_DELTA per notch) in its
// high word, and the desktop position in lParam. A key message carries the
// virtual key in wParam and in lParam: the repeat count (bits 0-15), the scan
// code (16-23), the extended-key flag (24), Alt held (29), the key was down
// before (30) and the key is being released (31).
//
// Threads: the GUI thread (the tracker and the pending text belong to it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/event_loop.h"
#include "platform/window/windows.h"

namespace platform {

constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEHWHEEL = 0x020E;
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_XBUTTONDBLCLK = 0x020D;

constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;
constexpr uint32_t MK_MBUTTON = 0x0010;
constexpr uint32_t MK_XBUTTON1 = 0x0020;
constexpr uint32_t MK_XBUTTON2 = 0x0040;

// The class style that asks for double-click messages.
constexpr uint32_t CS_DBLCLKS = 0x0008;
constexpr int32_t WHEEL_DELTA = 120;

// Two presses make a double click within this time (ms) and this box (pixels, centred on the first).
constexpr uint32_t kDoubleClickTimeMs = 500;
constexpr int32_t kDoubleClickWidth = 4, kDoubleClickHeight = 4;

// The lParam of a key message.
constexpr int64_t KeyParam(uint32_t Repeat, uint32_t ScanCode, bool Extended, bool Alt, bool WasDown,
                           bool Releasing) {
  return int64_t(uint32_t(Repeat & 0xFFFF) | (ScanCode & 0xFF) << 16 | uint32_t(Extended) << 24 |
                 uint32_t(Alt) << 29 | uint32_t(WasDown) << 30 | uint32_t(Releasing) << 31);
}

// The wParam of a wheel message: Delta (clamped to 16 bits) high, Keys low.
constexpr uint64_t WheelParam(int32_t Delta, uint32_t Keys) {
  const int32_t d = Delta < -32768 ? -32768 : Delta > 32767 ? 32767 : Delta;
  return uint64_t(uint32_t(uint16_t(int16_t(d))) << 16 | (Keys & 0xFFFF));
}

// Turns a second press into a double click: the same button on the same
// window within the time and box of the previous press, for windows whose
// class asks for it. A double click starts a new pair.
class TDoubleClickTracker {
 public:
  // The message for a press (a WM_?BUTTONDOWN): the down message or its double click (down + 2).
  uint32_t Press(TWindowHandle Window, uint32_t DownMessage, uint64_t Buttons, TWindowPoint Desktop,
                 uint32_t TimeMs, bool WantsDoubleClicks);

 private:
  TWindowHandle Window_ = 0;
  uint32_t Message_ = 0;
  uint64_t Buttons_ = 0;
  TWindowPoint Point_;
  uint32_t Time_ = 0;
};

// Records the text the key message Key typed (the GUI thread's last key
// only); TranslateMessage of that message posts it as characters.
void SetTypedText(const TLoopMessage& Key, const std::u16string& Text);
// For the key-down message that typed text: posts a WM_CHAR (WM_SYSCHAR for a
// WM_SYSKEYDOWN) per UTF-16 unit to its window, with the key's lParam, and
// answers true; false for any other message.
bool TranslateMessage(const TLoopMessage& Message);

// Virtual keys the key state keeps besides the keys of key messages.
constexpr uint32_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_SHIFT = 0x10,
                   VK_CONTROL = 0x11, VK_MENU = 0x12, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_LSHIFT = 0xA0,
                   VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5;

// The state of a virtual key as of the input message taken last on this
// thread: negative (bit 15) while it is down, bit 0 toggled by every press.
// 0 for keys outside 0..255.
int16_t GetKeyState(uint32_t VirtualKey);
// Records a press or release of VirtualKey for GetKeyState; a left or right
// Shift, Ctrl or Alt also sets its generic key (down while either side is).
// The window system calls it for each input event taken; tests may too.
void SetKeyState(uint32_t VirtualKey, bool Down);
// The modifier keys held as of the input message taken last, as one bit set
// (one read for decoders): 1 a Windows key, 2 Shift, 4 Alt, 8 Ctrl. Inline:
// the decoders read it for every key and mouse message. The initial-exec
// model makes that read one load from the thread block: position-independent
// code would otherwise reach it through a call to the TLS resolver (which
// the linker turns into a few moves, but only after the compiler saved its
// registers around it). It holds because our libraries are linked into the
// programs, never loaded later with dlopen.
namespace detail {
// Kept by SetKeyState.
extern constinit thread_local uint32_t HeldModifierBits [[gnu::tls_model("initial-exec")]];
}  // namespace detail
inline uint32_t HeldModifiers() { return detail::HeldModifierBits; }

// The class style of a window made by CreateWindowEx; 0 for others and unknown windows.
uint32_t GetWindowClassStyle(TWindowHandle Window);

}  // namespace platform
