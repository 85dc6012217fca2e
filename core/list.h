// TList: the system's own list of untyped pointers.
//
// Contract
//   - Indexes are 0-based, 32-bit signed. Count stays below MaxListCount
//     (134,217,727); growth past it is refused (Expand/Insert false, Add -1,
//     SetCount ignored), never an exception.
//   - Capacity is the length of the slot array. Every slot from Count to the
//     capacity holds nil. Add/Expand grow the capacity in fixed steps (by 4 up to
//     8, by 16 up to 64, then doubling: 4, 8, 12, 28, 44, 60, 76, 152, ...);
//     SetCount sizes the array to exactly the requested count.
//   - The list does not own its items. Clear, Delete and Dispose leave them
//     alone; FreeItems, ClearThenFreeItems and FreeListItems free them. Freeing
//     an item drops one reference of a TRefObject, so a list whose items are
//     freed must hold TRefObject descendants only, each stored by its TRefObject
//     address (true for every class whose first base is TRefObject).
//   - Reads out of range answer nil; ReplaceItem/Exchange with a bad index and
//     SetItem with a negative index fail an assertion (EAssertionFailed).
//   - No locking: a list shared between threads is guarded by its owner.
#pragma once

#include <cstdint>
#include <vector>

#include "core/method.h"
#include "core/ref_object.h"

namespace core {

constexpr int32_t MaxListCount = 0x7FFFFFF;

// Item comparisons: negative when A sorts before B, 0 when equal, positive after.
using TListSortCompare = int32_t (*)(void* A, void* B);
using TListSortCompareMethod = TMethod<int32_t(void* A, void* B)>;

class TList : public TRefObject {
 public:
  TList() = default;

  int32_t Count() const { return Count_; }
  int32_t Capacity() const { return int32_t(Items_.size()); }
  // The slot array (Capacity() slots); null when there is none.
  void** List() { return Items_.empty() ? nullptr : Items_.data(); }
  void* const* List() const { return Items_.empty() ? nullptr : Items_.data(); }

  // Releases the array; the items are not freed.
  void Clear();
  // Frees every non-nil item in order while it is still in the list, then clears.
  void FreeItems();
  // Takes the array out first, then frees its items; items added meanwhile stay.
  void ClearThenFreeItems();

  // Ignored for N == Count, N < 0 or N >= MaxListCount. Grows the array to exactly
  // N slots when needed; dropped slots become nil.
  void SetCount(int32_t N);
  // Adds N nil slots at the end (capacity in the fixed steps); false when N <= 0
  // or the count would reach MaxListCount.
  bool Expand(int32_t N);

  // The item at I, or nil when I is out of range.
  void* GetItem(int32_t I) const { return (I >= 0 && I < Count_) ? Items_[size_t(I)] : nullptr; }
  void* operator[](int32_t I) const { return GetItem(I); }
  // Stores P at an existing index; a bad index fails an assertion.
  void ReplaceItem(int32_t I, void* P);
  // Stores P at I, extending the list with nil slots when I >= Count. A negative
  // I, or an I the list cannot grow to, fails an assertion.
  virtual void SetItem(int32_t I, void* P);

  // Appends P; its index, or -1 when the list cannot grow.
  int32_t Add(void* P);
  // Inserts P at I (I == Count appends); false when I is outside 0..Count or the
  // list cannot grow.
  bool Insert(int32_t I, void* P);
  // Removes slot I; ignored when out of range.
  void Delete(int32_t I);
  int32_t IndexOf(const void* P) const;
  // Deletes the first slot holding P; its former index or -1.
  int32_t Remove(const void* P);
  // The item at I (nil when out of range), deleted from the list but not freed.
  void* Extract(int32_t I);
  void* First() const { return GetItem(0); }
  void* Last() const { return GetItem(Count_ - 1); }
  // Removes every nil entry, keeping the order of the rest.
  void Pack();
  // Swaps two items; a bad index fails an assertion.
  void Exchange(int32_t I, int32_t J);

  // The first item that is a T (or descends from it); Index is its position, or
  // Count when none matches. The items must all be TRefObject descendants.
  template <class T>
  bool FindByClass(int32_t& Index) const {
    for (Index = 0; Index < Count_; ++Index) {
      if (dynamic_cast<T*>(static_cast<TRefObject*>(Items_[size_t(Index)]))) return true;
    }
    return false;
  }

  // Quick sort (not stable) of the whole list or of L..R (clamped; nothing when
  // L >= R after clamping). An exception from Compare leaves the order reached.
  void Sort(TListSortCompare Compare);
  void SortByMethod(TListSortCompareMethod Compare);
  void SortRangeByMethod(int32_t L, int32_t R, TListSortCompareMethod Compare);

 protected:
  void Dispose() override;

 private:
  // Frees one item as the container rule says: one reference of a TRefObject.
  static void FreeItem(void* Item);
  void Reallocate(int32_t NewCapacity);

  std::vector<void*> Items_;  // size() is the capacity
  int32_t Count_ = 0;
};

// Sets List to nil, frees the list's items, and restores List also when an
// exception passes. Answers the list.
TList* FreeListItems(TList*& List);

}  // namespace core
