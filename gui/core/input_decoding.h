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

#include <cstdint>

#include "gui/core/wnd_api.h"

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

// True for a key, system key or character message (all handled here).
bool DecodeKeyMessage(HWND Window, uint32_t Message, uint64_t WParam, int64_t LParam, TInputSink& Sink,
                      TKeyDecodeState& State, bool Unicode);
// True for a client-area move or button message; a double click is a press
// and then the double click.
bool DecodeMouseMessage(HWND Window, uint32_t Message, uint64_t WParam, int64_t LParam, TInputSink& Sink);

// The id of "MSWHEEL_ROLLMSG" (registered on the first call).
uint32_t RegisterWheelMessage();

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
