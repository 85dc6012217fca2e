// The keys and mouse buttons of a playing show turned into show actions.
//
// A TInputMappingClass is built from a show's project options each time a
// show is loaded; the main form asks it about every key and mouse event.
// Help, exit, slide navigation and pause come from here; actions of show
// objects and navigation bars come from the engine.
//
// Key codes are the virtual-key codes of the GUI core (0-255); modifiers the
// shift-state bits 1 Cmd, 2 Shift, 4 Alt, 8 Ctrl (gui/core/input_types.h).
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"

namespace ini {
class TIniFile;
}
namespace engine {
class TMouseMoveDetector;
}

namespace player {

using core::UString;

// Action types the main form serves.
enum : int32_t {
  atNone = 0,
  atExit = 1,
  atPrevSlide = 2,
  atNextSlide = 3,
  atHelp = 4,
  atPause = 5,
  atPrint = 6,
  atGoToSlide = 7,
  atStop = 13,  // pause at the beginning
};

// An action: its type, an integer parameter and a text parameter.
struct TShowAction {
  int32_t Type = atNone;
  int32_t Param = 0;
  UString Text;
};

// Key event kinds; mouse event kinds.
constexpr int32_t ikKeyUp = 0, ikKeyPress = 1;
constexpr int32_t mkMove = 0, mkDown = 1, mkClick = 2, mkDoubleClick = 3;
// Mouse buttons.
constexpr int32_t mbtLeft = 1, mbtRight = 4;
// The modifiers a default entry tests: Shift, Alt and Ctrl.
constexpr uint32_t kDefaultModifierMask = 14;

// One entry of a key's chain.
class TKeyMap : public core::TRefObject {
 public:
  // Puts the new entry at the head of Chain (which then owns it; the entry
  // owns the rest of the chain).
  TKeyMap(TKeyMap*& Chain, int32_t Kind, uint32_t Required, uint32_t Mask);

  TKeyMap* Next = nullptr;
  uint32_t ModifierMask = 0;
  uint32_t RequiredModifiers = 0;
  int32_t Kind = 0;
  TShowAction Action;

 protected:
  // Frees the rest of the chain without recursing down it.
  void Dispose() override;
};

class TInputMappingClass : public core::TRefObject {
 public:
  // Reads [Main] of the show's project (nil: every default).
  explicit TInputMappingClass(const ini::TIniFile* Ini);

  TKeyMap* KeyTable[256] = {};
  TShowAction LeftClick, RightClick, DoubleClick;
  engine::TMouseMoveDetector* MoveDetector = nullptr;  // owned; nil when no move ends the show
  bool ControlPermitted = true;
  bool ScreenSaver = false;
  TKeyMap* ExitEntry = nullptr;  // owned; present in screen-saver mode

 protected:
  void Dispose() override;
};

// Creates an entry with the action type in the key's chain and answers it;
// nil for a key code outside 0-255.
TKeyMap* AddKey(TInputMappingClass* Mapping, int32_t ActionType, uint32_t Key, int32_t Kind,
                uint32_t Required, uint32_t Mask);

// The entry for a key event, or nil: in screen-saver mode every key event
// (any key, any kind) gives the exit entry; key codes from 256 give nil;
// otherwise the first entry of the key's chain whose kind is Kind and whose
// required modifiers equal Modifiers masked by its mask.
TKeyMap* GetKeyAction(TInputMappingClass* Mapping, uint32_t Modifiers, uint32_t Key, int32_t Kind);

// Fills Action for a mouse event (type atNone when nothing is mapped).
// State holds the modifier and button bits of the event.
void GetMouseAction(TInputMappingClass* Mapping, TShowAction& Action, uint32_t State, int32_t X, int32_t Y,
                    int32_t Button, int32_t Kind);

// The action of a mouse option text: "Exit", "Next slide", "Prev. slide",
// "Help", "Pause", "Go to first" (compared exactly); anything else none.
void ParseMouseActionName(const UString& Text, TShowAction& Action);

}  // namespace player
