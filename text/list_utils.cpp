/*
 * Growing raises Count first, then one shared template enlarges the storage to fit, and the caller
 * writes the new entries. Deleting lowers Count but keeps the capacity. Mouse flags become
 * shift-state bits, completed through an atomic function pointer, the only shared state.
 */
#include "text/list_utils.h"

#include <atomic>

#include "core/exceptions.h"

namespace text {
namespace {

template <class T>
void GrowCapacity(std::vector<T>& Items, int32_t Count, int32_t Minimum) {
  // Counted in 64 bits so that doubling cannot overflow: with Minimum 4, an empty list needing 5
  // goes 0, 4, 8.
  int64_t capacity = int64_t(Items.size());
  if (Count <= capacity) return;
  while (capacity < Count) capacity = capacity < Minimum ? Minimum : capacity * 2;
  Items.resize(size_t(capacity), T{});
}

}  // namespace

int32_t ObjListGrow(TObjList& List, int32_t N, int32_t Minimum) {
  XYL_ASSERT(N >= 1, "");
  List.Count += N;
  GrowCapacity(List.Items, List.Count, Minimum);
  return List.Count - N;
}

bool ObjListDelete(TObjList& List, int32_t Start, int32_t N, void* Fill) {
  if (N < 1 || Start < 0 || int64_t(Start) + N > List.Count) return false;
  const int32_t oldCount = List.Count;
  List.Count -= N;
  // Copying upwards lets the ranges overlap: with Count 5, Start 1 and N 2, entries 3 and 4 move
  // to 1 and 2.
  for (int32_t i = Start; i < List.Count; ++i) List.Items[size_t(i)] = List.Items[size_t(i + N)];
  for (int32_t i = List.Count; i < oldCount; ++i) List.Items[size_t(i)] = Fill;
  return true;
}

int32_t IntListGrow(TIntList& List, int32_t N, int32_t Minimum) {
  List.Count += N;
  GrowCapacity(List.Items, List.Count, Minimum);
  // The last new index, which is also the first when N is 1, as in IntListAdd.
  return List.Count - 1;
}

int32_t IntListAdd(TIntList& List, int32_t Value, int32_t Minimum) {
  int32_t index = IntListGrow(List, 1, Minimum);
  List.Items[size_t(index)] = Value;
  return index;
}

namespace {
std::atomic<TModifierKeysReader> gModifierKeysReader{nullptr};
}

void SetModifierKeysReader(TModifierKeysReader Reader) { gModifierKeysReader.store(Reader); }

uint8_t MouseKeysToShiftState(uint16_t Flags) {
  uint8_t state = 0;
  if (Flags & mkShift) state |= ssShift;
  if (Flags & mkControl) state |= ssCtrl;
  if (Flags & mkLButton) state |= ssLeft;
  if (Flags & mkRButton) state |= ssRight;
  if (Flags & mkMButton) state |= ssMiddle;
  // One load serves both the test and the call; the mask leaves Shift and Ctrl to the message's
  // flags.
  if (TModifierKeysReader reader = gModifierKeysReader.load()) state |= reader() & (ssWindows | ssAlt);
  return state;
}

uint8_t MouseMessageShiftState(uint32_t Flags) { return MouseKeysToShiftState(uint16_t(Flags & 0xFFFF)); }

}  // namespace text
