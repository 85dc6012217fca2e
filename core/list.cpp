/*
 * Implements an array of untyped pointers in which the vector's size is the capacity and Count_
 * marks the part in use. Growth goes through Expand, in steps, or SetCount, to an exact size, and
 * both end in Reallocate. Removals write nil into the slots they vacate, so Expand can hand out
 * slots past Count_ without clearing them.
 */
#include "core/list.h"

#include <algorithm>
#include <utility>

#include "core/exceptions.h"
#include "core/sorting.h"

namespace core {

namespace {

// The capacity steps: small lists grow by little, large ones double, so that
// the many short lists of the system stay small and long ones grow in O(log n).
int32_t NextCapacity(int32_t Capacity) {
  if (Capacity <= 8) return Capacity + 4;
  if (Capacity <= 64) return Capacity + 16;
  return Capacity * 2;
}

}  // namespace

void TList::Dispose() {
  Clear();
  TRefObject::Dispose();
}

void TList::FreeItem(void* Item) { core::Free(static_cast<TRefObject*>(Item)); }

void TList::Reallocate(int32_t NewCapacity) {
  // reserve first: the array is sized exactly, not by the vector's own growth.
  Items_.reserve(size_t(NewCapacity));
  Items_.resize(size_t(NewCapacity), nullptr);
}

void TList::Clear() {
  // The swap gives the storage back; clear() on the vector would keep it allocated.
  std::vector<void*>().swap(Items_);
  Count_ = 0;
}

void TList::FreeItems() {
  // Each item is still in the list while it is freed: its Dispose may look at it.
  for (int32_t i = 0; i < Count_; ++i) {
    if (void* item = Items_[size_t(i)]) FreeItem(item);
  }
  Clear();
}

void TList::ClearThenFreeItems() {
  // The list is already empty when the first item is freed, so an item added by a Dispose lands in
  // a new array that this loop does not touch.
  std::vector<void*> taken;
  taken.swap(Items_);
  const int32_t count = std::exchange(Count_, 0);
  for (int32_t i = 0; i < count; ++i) {
    if (void* item = taken[size_t(i)]) FreeItem(item);
  }
}

void TList::SetCount(int32_t N) {
  if (N == Count_ || N < 0 || N >= MaxListCount) return;
  if (N > Capacity()) Reallocate(N);
  // Runs only when shrinking: going from 10 to 7 clears slots 9, 8 and 7 and leaves the capacity
  // alone.
  for (int32_t i = Count_ - 1; i >= N; --i) Items_[size_t(i)] = nullptr;
  Count_ = N;
}

bool TList::Expand(int32_t N) {
  if (N <= 0) return false;
  // The sum is taken in 64 bits, so a large N cannot overflow before the limit is tested.
  const int64_t newCount = int64_t(Count_) + N;
  if (newCount >= MaxListCount) return false;
  Count_ = int32_t(newCount);
  if (Count_ > Capacity()) {
    // Steps until the count fits and then reallocates once: Expand(30) on an empty list passes 4,
    // 8, 12 and 28 and stops at 44.
    int32_t capacity = Capacity();
    while (capacity < Count_) capacity = NextCapacity(capacity);
    Reallocate(capacity);
  }
  return true;
}

void TList::ReplaceItem(int32_t I, void* P) {
  XYL_ASSERT(I >= 0 && I < Count_, "List index out of bounds");
  Items_[size_t(I)] = P;
}

// With two items, SetItem(5, P) expands by 5 - 2 + 1 = 4, which leaves slots 2 to 4 nil and the
// count at 6.
void TList::SetItem(int32_t I, void* P) {
  XYL_ASSERT(I >= 0, "List index out of bounds");
  // A write the list cannot grow to must not land outside the array.
  if (I >= Count_) XYL_ASSERT(Expand(I - Count_ + 1), "List index out of bounds");
  Items_[size_t(I)] = P;
}

int32_t TList::Add(void* P) {
  if (!Expand(1)) return -1;
  Items_[size_t(Count_ - 1)] = P;
  return Count_ - 1;
}

bool TList::Insert(int32_t I, void* P) {
  if (I < 0 || I > Count_ || !Expand(1)) return false;
  // Expand has already raised Count_, so the old items end at Count_ - 1. Inserting at 1 into
  // three items moves slots 1 and 2 to 2 and 3, last first because the ranges overlap.
  std::move_backward(Items_.begin() + I, Items_.begin() + (Count_ - 1), Items_.begin() + Count_);
  Items_[size_t(I)] = P;
  return true;
}

void TList::Delete(int32_t I) {
  if (I < 0 || I >= Count_) return;
  std::move(Items_.begin() + I + 1, Items_.begin() + Count_, Items_.begin() + I);
  --Count_;
  // After the shift this slot still holds its old pointer; it must become nil like the rest of the
  // unused slots.
  Items_[size_t(Count_)] = nullptr;
}

int32_t TList::IndexOf(const void* P) const {
  for (int32_t i = 0; i < Count_; ++i) {
    if (Items_[size_t(i)] == P) return i;
  }
  return -1;
}

int32_t TList::Remove(const void* P) {
  const int32_t index = IndexOf(P);
  // When P is absent the index is -1, which Delete ignores.
  Delete(index);
  return index;
}

void* TList::Extract(int32_t I) {
  void* item = GetItem(I);
  Delete(I);
  return item;
}

void TList::Pack() {
  const auto end = std::remove(Items_.begin(), Items_.begin() + Count_, nullptr);
  const int32_t packed = int32_t(end - Items_.begin());
  // std::remove leaves old pointers behind the kept ones: a, nil, b becomes a, b, b, and the last
  // slot is cleared here before the count drops to 2.
  std::fill(end, Items_.begin() + Count_, nullptr);
  Count_ = packed;
}

void TList::Exchange(int32_t I, int32_t J) {
  void* a = GetItem(I);
  void* b = GetItem(J);
  ReplaceItem(I, b);
  ReplaceItem(J, a);
}

void TList::Sort(TListSortCompare Compare) { New<TListSorter>(this, Compare)->SortRange(0, Count_ - 1); }

void TList::SortByMethod(TListSortCompareMethod Compare) {
  New<TListSorter2>(this, Compare)->SortRange(0, Count_ - 1);
}

void TList::SortRangeByMethod(int32_t L, int32_t R, TListSortCompareMethod Compare) {
  L = std::max(L, 0);
  R = std::min(R, Count_ - 1);
  if (L >= R) return;
  New<TListSorter2>(this, Compare)->SortRange(L, R);
}

TList* FreeListItems(TList*& List) {
  TList* list = std::exchange(List, nullptr);
  struct TRestore {
    TList*& Variable;
    TList* Value;
    ~TRestore() { Variable = Value; }
  } restore{List, list};
  if (list) list->FreeItems();
  return list;
}

}  // namespace core
