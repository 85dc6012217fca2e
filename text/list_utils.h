// Growable lists of object references and of 32-bit integers: a dynamic array
// whose length is the capacity, and a count of the entries in use. The lists
// hold no references of their own, and no routine here locks: a list is used
// by one thread at a time or under its owner's lock.
#pragma once

#include <cstdint>
#include <vector>

namespace text {

struct TObjList {
  std::vector<void*> Items;  // length = capacity; entries from Count on are spare
  int32_t Count = 0;
};

struct TIntList {
  std::vector<int32_t> Items;
  int32_t Count = 0;
};

// Grows the count by N (at least 1; otherwise an assertion failure before
// anything changes), the capacity to Minimum first and then by doubling.
// Answers the first new index. The new entries are not written.
int32_t ObjListGrow(TObjList& List, int32_t N, int32_t Minimum);
// Deletes N entries from Start, moving the rest down and filling the freed
// tail with Fill. False (and nothing changed) for an invalid range.
bool ObjListDelete(TObjList& List, int32_t Start, int32_t N, void* Fill);
// As ObjListGrow; answers the count after the call minus 1.
int32_t IntListGrow(TIntList& List, int32_t N, int32_t Minimum);
// Appends Value; answers its index.
int32_t IntListAdd(TIntList& List, int32_t Value, int32_t Minimum);

// --- mouse messages -----------------------------------------------------------------

// Shift states as the form's mouse handlers receive them: the modifier keys
// (mask 0x0F) and the mouse buttons (mask 0x70).
enum : uint8_t {
  ssWindows = 0x01,
  ssShift = 0x02,
  ssAlt = 0x04,
  ssCtrl = 0x08,
  ssLeft = 0x10,
  ssRight = 0x20,
  ssMiddle = 0x40,
};
// The key flags of a mouse message.
enum : uint32_t {
  mkLButton = 0x01,
  mkRButton = 0x02,
  mkShift = 0x04,
  mkControl = 0x08,
  mkMButton = 0x10,
};

// Which of the keys a mouse message does not carry (ssWindows, ssAlt) are
// down now: the window layer installs its keyboard reader (GUI thread); nil,
// the default, reads neither as down.
using TModifierKeysReader = uint8_t (*)();
void SetModifierKeysReader(TModifierKeysReader Reader);

// Shift, Control and the three buttons from the 16-bit key flags of a mouse
// message, the Windows keys and Alt from the keyboard state at the call; the
// flags of the extra buttons are dropped.
uint8_t MouseKeysToShiftState(uint16_t Flags);
// The shift state of a mouse message's key-flag parameter: its low 16 bits
// through MouseKeysToShiftState.
uint8_t MouseMessageShiftState(uint32_t Flags);

}  // namespace text
