// Sorting machinery: the abstract sorter TSorter (quick sort and binary search
// through virtual callbacks), its TList adapters, and the index sorts that see
// a container only through compare and exchange callbacks.
//
// Every compare answers negative when the first item sorts before the second, 0
// when equal and positive after; IIndexSorter is the exception (0, 1, 2 for
// less, equal, greater). None of the sorts is stable. An exception raised by a
// callback propagates out of the sort and leaves the items in the order reached.
// Ranges are inclusive (L..R) and 0-based; an empty or one-item range calls no
// callback.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/method.h"
#include "core/ref_object.h"

namespace core {

class TSorter : public TRefObject {
 public:
  virtual int32_t GetCount() = 0;
  virtual int32_t CompareItems(int32_t I, int32_t J) = 0;
  // Key against item I; the key's meaning is the descendant's.
  virtual int32_t CompareWith(const void* Key, int32_t I) = 0;
  virtual void Exchange(int32_t I, int32_t J) = 0;

  // Quick sort of 0..GetCount()-1 (nothing below 2 items) or of L..R (when L < R).
  virtual void Sort();
  virtual void SortRange(int32_t L, int32_t R);
  // Binary search of a range sorted by CompareWith. True when an equal item was
  // met, Index its position (whichever equal item the bisection meets first);
  // otherwise Index is the insertion point that keeps the order.
  // Descendants with a typed key (TStringList) hide these on purpose: were the
  // key-pointer forms visible there, a char16_t literal would bind to `const void*`
  // and be read as the descendant's key type. GCC reports hiding at the hidden
  // declaration, so its warning is silenced here; clang's at the descendant's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
  virtual bool Find(const void* Key, int32_t& Index);
  virtual bool FindInRange(const void* Key, int32_t Lo, int32_t Hi, int32_t& Index);
#pragma GCC diagnostic pop

 private:
  void QuickSort(int32_t L, int32_t R);
};

// Sorts a TList (borrowed) with a compare of two items: TListSorter with a
// plain function, TListSorter2 with a method (see core/method.h for its
// lifetime). The key of CompareWith is passed to Compare as its first item.
template <class TCompare>
class TListSorterOf : public TSorter {
 public:
  TListSorterOf(TList* List, TCompare Compare) : List_(List), Compare_(Compare) {}
  int32_t GetCount() override { return List_->Count(); }
  int32_t CompareItems(int32_t I, int32_t J) override {
    return Compare_(List_->GetItem(I), List_->GetItem(J));
  }
  int32_t CompareWith(const void* Key, int32_t I) override {
    return Compare_(const_cast<void*>(Key), List_->GetItem(I));
  }
  void Exchange(int32_t I, int32_t J) override { List_->Exchange(I, J); }

 private:
  TList* List_;
  TCompare Compare_;
};
using TListSorter = TListSorterOf<TListSortCompare>;
using TListSorter2 = TListSorterOf<TListSortCompareMethod>;

// Compare (I, J) and Exchange (I, J) of an indexed container, both borrowed.
struct TSortCallbacks {
  TMethod<int32_t(int32_t I, int32_t J)> Compare;
  TMethod<void(int32_t I, int32_t J)> Exchange;
};

// Packs two callables (lvalues: the record refers to them and is often kept).
// For methods of an object use TMethod<...>::Of<&TClass::Method>(Object).
template <class C, class E>
TSortCallbacks MakeSortCallbacks(C& Compare, E& Exchange) {
  return TSortCallbacks{Compare, Exchange};
}
inline TSortCallbacks MakeSortCallbacks(TMethod<int32_t(int32_t, int32_t)> Compare,
                                        TMethod<void(int32_t, int32_t)> Exchange) {
  return TSortCallbacks{Compare, Exchange};
}

// Introspective sort of L..R: selection sort when R - L < 16, else a quick sort
// whose left-hand recursion falls back to heap sort after 32 levels.
void SortIndexRange(const TSortCallbacks& Callbacks, int32_t L, int32_t R);
// Alternating backward and forward exchange passes, for nearly sorted ranges.
// Answers the number of exchanges made.
uint32_t ShakerSortRange(const TSortCallbacks& Callbacks, int32_t L, int32_t R);

// A reference-counted sorting interface of containers elsewhere.
class IIndexSorter {
 public:
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;
  // 0 when item I is less than item J, 1 when equal, 2 when greater.
  virtual int32_t CompareIndexes(int32_t I, int32_t J) = 0;
  virtual void ExchangeIndexes(int32_t I, int32_t J) = 0;

 protected:
  ~IIndexSorter() = default;
};

// Quick sort of L..R through the interface, holding a reference to it meanwhile.
void SortInterfaceRange(IIndexSorter* Sorter, int32_t L, int32_t R);

}  // namespace core
