// Key and mouse window messages turned into the framework's input events:
// a shift state, a key or character with its kind (input_types.h), or a
// mouse button with an action. Alt plus keypad digits is composed here, with
// the code pages users expect: a first digit 0 takes the keyboard's ANSI code
// page, any other first digit its OEM code page, codes 1 to 32 the glyphs
// the OEM code page 437 shows for them.
//
// Code pages come from the locale's language (LC_ALL, LC_CTYPE, LANG; the C
// locale counts as US English) by a table; bytes are converted by core's
// code-page conversion.
//
// Threads: the GUI thread (the code-page cache has no lock).
#pragma once

#include <array>
#include <cstdint>

#include "core/types.h"
#include "gui/core/input_types.h"
#include "gui/core/wnd_api.h"
#include "platform/window/input_messages.h"

namespace gui {

// Where decoded input goes (a form).
class TInputSink {
 public:
  // Kind: kkKeyUp, kkKeyDown, kkChar; Key the virtual key or the character.
  // Setting Key to 0 suppresses it.
  virtual void KeyboardMessage(uint32_t Shift, uint16_t& Key, int32_t Kind) = 0;
  // Client position; Button mb*, Kind ma*.
  virtual void MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) = 0;

 protected:
  ~TInputSink() = default;
};

// The keyboard decoding of one window (kept by its controller).
struct TKeyDecodeState {
  int32_t Code = 0;  // the decimal code typed on the keypad so far (at most 256)
  int32_t Mode = 0;  // 0 none; 1 Alt alone; 2 first digit 0 (ANSI); 3 another first digit (OEM)
  int32_t LastKind = 0;
  bool Suppressed = false;  // the sink set the last event's key to 0
};

// The shift state of a key message: the Windows keys, Shift and Ctrl from
// the key state, Alt from lParam's bit 29.
uint32_t KeyShiftState(int64_t LParam);
// The shift state of a mouse message's key flags (wParam's low word), Alt
// and the Windows keys from the key state.
uint32_t MouseShiftState(uint32_t KeyFlags);

// The message ranges the decoders take (WM_KEYDOWN .. WM_SYSCHAR; WM_MOUSEMOVE
// .. WM_MBUTTONDBLCLK), so that a window procedure asking both about every
// message calls out only for the decoder's own (checked against the
// platform's numbers in input_decoding.cpp). DecodeKey and DecodeMouse take
// a message of their range only (the inline checks below make sure).
namespace decoding {
constexpr uint32_t kFirstKey = 0x0100, kLastKey = 0x0106;
constexpr uint32_t kFirstMouse = 0x0200, kLastMouse = 0x0209;

// KeyShiftState, inline for the decoder.
inline uint32_t KeyShift(int64_t LParam) {
  // The Windows keys, Shift and Ctrl from the key state; Alt from the message.
  return (platform::HeldModifiers() & (ssCmd | ssShift | ssCtrl)) | (uint64_t(LParam) & (1u << 29) ? ssAlt : 0);
}
// Hands a key event to the sink and notes it in State; true when the sink did not suppress it.
inline bool HandOn(TInputSink& Sink, TKeyDecodeState& State, int64_t LParam, int32_t Kind, uint32_t Key) {
  uint16_t key = uint16_t(Key);
  Sink.KeyboardMessage(KeyShift(LParam), key, Kind);
  State.LastKind = Kind;
  State.Suppressed = key == 0;
  return key != 0;
}
// A key down handed on with Alt alone held: the Alt-keypad entry goes on,
// starts (Alt itself) or ends (any other key).
void AltKeypadKey(uint64_t Key, TKeyDecodeState& State);
// A character message (out of line: code pages, the Alt-keypad character).
bool DecodeChar(uint64_t WParam, int64_t LParam, TInputSink& Sink, TKeyDecodeState& State, bool Unicode);

// Inline like DecodeMouse: key downs and ups are one call to the sink.
inline bool DecodeKey(HWND /*Window*/, uint32_t Message, uint64_t WParam, int64_t LParam, TInputSink& Sink,
                      TKeyDecodeState& State, bool Unicode) {
  switch (Message) {
    case platform::WM_KEYDOWN:
    case platform::WM_SYSKEYDOWN:
      if (HandOn(Sink, State, LParam, kkKeyDown, uint32_t(WParam)) && KeyShift(LParam) == ssAlt)
        AltKeypadKey(WParam, State);
      return true;
    case platform::WM_KEYUP:
    case platform::WM_SYSKEYUP:
      HandOn(Sink, State, LParam, kkKeyUp, uint32_t(WParam));
      return true;
    case platform::WM_CHAR:
    case platform::WM_SYSCHAR:
      return DecodeChar(WParam, LParam, Sink, State, Unicode);
    default:
      return false;
  }
}

// The button (mb*) and action (ma*) of each message from kFirstMouse to kLastMouse.
struct TMouseMessageKind {
  uint8_t Button, Action;
};
extern const TMouseMessageKind kMouseKinds[kLastMouse - kFirstMouse + 1];
// The shift bits of the buttons and keys of a mouse message's low five MK_ flags.
extern const std::array<uint8_t, 32> kMouseFlagShifts;
// MouseShiftState, inline for the decoders.
inline uint32_t MouseShift(uint32_t KeyFlags) {
  // The Windows keys and Alt from the key state; the rest from the message.
  return (platform::HeldModifiers() & (ssCmd | ssAlt)) | kMouseFlagShifts[KeyFlags & 0x1F];
}
// A double click reaches the sink as a press and then the double click.
void DoubleClick(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, TInputSink& Sink);

// Inline, in the caller's loop or window procedure: it runs for every mouse
// message, and all but a double click are one call to the sink, made last.
inline void DecodeMouse(uint32_t Message, uint64_t WParam, int64_t LParam, TInputSink& Sink) {
  const TMouseMessageKind kind = kMouseKinds[Message - kFirstMouse];
  const uint32_t shift = MouseShift(uint32_t(WParam & 0xFFFF));
  const int32_t x = int16_t(uint16_t(uint64_t(LParam))), y = int16_t(uint16_t(uint64_t(LParam) >> 16));
  if (kind.Action == maDoubleClick) [[unlikely]]
    DoubleClick(shift, x, y, kind.Button, Sink);
  else
    Sink.MouseMessage(shift, x, y, kind.Button, kind.Action);
}
}  // namespace decoding

// True for a key, system key or character message (all handled here).
inline bool DecodeKeyMessage(HWND Window, uint32_t Message, uint64_t WParam, int64_t LParam, TInputSink& Sink,
                             TKeyDecodeState& State, bool Unicode) {
  if (Message - decoding::kFirstKey > decoding::kLastKey - decoding::kFirstKey) return false;
  return decoding::DecodeKey(Window, Message, WParam, LParam, Sink, State, Unicode);
}
// True for a client-area move or button message; a double click is a press
// and then the double click.
inline bool DecodeMouseMessage(HWND /*Window*/, uint32_t Message, uint64_t WParam, int64_t LParam,
                               TInputSink& Sink) {
  if (Message - decoding::kFirstMouse > decoding::kLastMouse - decoding::kFirstMouse) return false;
  decoding::DecodeMouse(Message, WParam, LParam, Sink);
  return true;
}

// The id of "MSWHEEL_ROLLMSG" (registered on the first call).
uint32_t RegisterWheelMessage();

// The position of a mouse or wheel message: signed 16-bit X and Y of lParam.
core::TPoint PointFromMessage(int64_t LParam);
// Receives decoded wheel turns: the shift state, the pointer in client
// coordinates (screen coordinates when no window was given) and whole
// notches, positive away from the user.
class TWheelSink {
 public:
  virtual void WheelMessage(uint32_t Shift, core::TPoint Point, int32_t Notches) = 0;

 protected:
  ~TWheelSink() = default;
};
// True for the wheel message (WM_MOUSEWHEEL: key flags in wParam's low word,
// the delta in its high word) and for "MSWHEEL_ROLLMSG" (the delta in
// wParam); both carry the screen position in lParam. Deltas add up in one
// process-wide accumulator; each time its magnitude reaches 120 the sink
// gets the whole notches (truncated toward zero) and the remainder stays.
bool DecodeMouseWheel(HWND Window, uint32_t Message, uint64_t WParam, int64_t LParam, TWheelSink& Sink);
// Empties the wheel accumulator; for tests.
void ResetWheelAccumulator();

// The ANSI and OEM code pages of the keyboard's language.
uint32_t KeyboardCodePage();
uint32_t KeyboardOemCodePage();
// Code (< 256) as one byte of the code page (control codes of 437 as its
// glyphs); 0 for a byte the page leaves undefined or an unknown page. Codes
// of 256 and above come back unchanged.
uint32_t CharFromCodePage(uint32_t Code, uint32_t CodePage);
// The character of an Alt-keypad code in Mode 2 or 3; 0 for none.
uint32_t AltKeypadChar(int32_t Code, int32_t Mode);

// The code pages of a locale name ("de_DE.UTF-8", "C"); for tests.
void CodePagesOfLocale(const char* Locale, uint32_t& Ansi, uint32_t& Oem);

}  // namespace gui
