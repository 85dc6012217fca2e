// The input vocabulary of the GUI: the shift state, key names and the text
// form of keyboard shortcuts (menus, action lists and hotkey settings show
// and store shortcuts with it), and the hooks through which code without a
// window system reaches custom cursors.
//
// Threads: the GUI thread; the key-name table is built on first use.
#pragma once

#include <cstdint>

#include "core/hook_registry.h"
#include "core/types.h"

namespace raster {
class TBitmap;
}

namespace gui {

// Shift state: a bit set.
constexpr uint32_t ssCmd = 0x01;  // the Windows key ("Cmd" in shortcut texts)
constexpr uint32_t ssShift = 0x02;
constexpr uint32_t ssAlt = 0x04;
constexpr uint32_t ssCtrl = 0x08;
constexpr uint32_t ssLeft = 0x10;
constexpr uint32_t ssRight = 0x20;
constexpr uint32_t ssMiddle = 0x40;
constexpr uint32_t kShiftKeysMask = 0x0F;
constexpr uint32_t kShiftButtonsMask = 0x70;

// Mouse buttons.
constexpr int32_t mbNone = 0, mbLeft = 1, mbRight = 4, mbMiddle = 5;
// Keyboard event kinds.
constexpr int32_t kkKeyUp = 0, kkKeyDown = 1, kkChar = 2;
// Mouse actions.
constexpr int32_t maMove = 0, maDown = 1, maUp = 2, maDoubleClick = 3;

// A command's keyboard shortcut: the key and the shift keys held with it.
// ShiftMask says which shift-key bits are compared (0: any shift state).
struct TKeyShortcut {
  uint16_t Key = 0;           // virtual-key code; 0: no shortcut
  uint32_t Shift = 0;         // key bits only
  uint32_t ShiftMask = 0x0F;  // the shift bits that matter
  bool operator==(const TKeyShortcut&) const = default;
};
// The menu code's name of the same record.
using TShortCut = TKeyShortcut;

// Shift and ShiftMask keep only their shift-key bits.
TKeyShortcut MakeKeyShortcut(uint16_t Key, uint32_t Shift, uint32_t ShiftMask);
// True when the shortcut has a key, it is Key and ShiftState, masked, is the
// shortcut's Shift (so a Shift outside its mask never matches).
bool KeyShortcutMatches(const TKeyShortcut& Shortcut, uint16_t Key, uint32_t ShiftState);
// The caption without its accelerator marks: every "&" goes, except that of
// two adjacent ones the second stays ("Save && Exit" shows "Save & Exit").
core::UString StripAmpersands(const core::UString& Text);

// The button bits of a shift state.
constexpr uint32_t ShiftStateModifiers(uint32_t Shift) { return Shift & kShiftButtonsMask; }
// The key bits of a shift state.
constexpr uint32_t ShiftKeysOf(uint32_t Shift) { return Shift & kShiftKeysMask; }

// The key's short name (when PreferShort and it has one) or name; else "#"
// and the code in upper-case hexadecimal, at least two digits (always so
// for 0 and codes above 255).
core::UString KeyToText(uint32_t Key, bool PreferShort);
// The code of a name or short name (ASCII letters compared without case) or
// of a "#" form (hexadecimal digits; the low 16 bits of the number); 0 for
// an empty text, a name of no key or any other character after "#".
uint16_t KeyFromText(const core::UString& Text);
// "" for key 0; else the modifiers present, in the order Cmd, Shift, Alt,
// Ctrl, then the key's short text, joined by "+" (Shift+Ctrl+PgUp).
core::UString ShortCutToText(const TKeyShortcut& ShortCut);
// Parses ShortCutToText's form: every part before the last "+" is a modifier
// written exactly ("Ctrl", "Alt", "Shift", "Cmd"); the last part is a key
// for KeyFromText. False (key 0) for an empty text, another modifier or no
// key; the shortcut is reset (key 0, shift 0, mask 15) first in any case.
bool TextToShortCut(const core::UString& Text, TKeyShortcut& ShortCut);

// The custom cursor hooks. Without a window system they answer 0; the
// window layer's cursor module installs its operations when it is loaded.
// Name: a cursor file, or "@name" for a cursor linked into the program.
using TRegisterCursorProc = int32_t (*)(const core::UString& Name);
using TCreateCursorFromBitmapProc = int32_t (*)(raster::TBitmap* Bitmap, core::TPoint HotSpot);
extern TRegisterCursorProc RegisterCursorHook;
extern ::core::THookEntry RegisterCursorHookEntry;  // marked by whoever fills the slot
extern TCreateCursorFromBitmapProc CreateCursorFromBitmapHook;
extern ::core::THookEntry CreateCursorFromBitmapHookEntry;  // marked by whoever fills the slot

}  // namespace gui
