#include "core/sorting.h"

#include <utility>

namespace core {

namespace {

// One Hoare partition step shared by the quick sorts. The pivot is followed by
// index through the exchanges instead of being copied, so the callbacks only
// ever see indexes. The scans also stop at the range ends: a consistent compare
// never reaches them (the pivot stops each scan), an inconsistent one must not
// walk out of the container.
template <class Less, class Greater, class Swap>
void Partition(int32_t L, int32_t R, int32_t P, int32_t& I, int32_t& J, Less IsLess, Greater IsGreater,
               Swap DoExchange) {
  I = L;
  J = R;
  do {
    while (I <= R && IsLess(I, P)) ++I;
    while (J >= L && IsGreater(J, P)) --J;
    if (I <= J) {
      if (P == I) {
        P = J;
      } else if (P == J) {
        P = I;
      }
      DoExchange(I, J);
      ++I;
      --J;
    }
  } while (I <= J);
}

// Quick sort driver: partitions, sorts the smaller side by recursion and loops
// on the larger one. The sides are disjoint, so the order in which they are
// sorted changes nothing in the result; taking the smaller one first bounds the
// stack depth by log2 of the range even for inputs that defeat the middle pivot.
template <class Less, class Greater, class Swap>
void QuickSortLoop(int32_t L, int32_t R, Less IsLess, Greater IsGreater, Swap DoExchange) {
  while (L < R) {
    int32_t i, j;
    Partition(L, R, L + (R - L) / 2, i, j, IsLess, IsGreater, DoExchange);
    if (j - L < R - i) {
      if (L < j) QuickSortLoop(L, j, IsLess, IsGreater, DoExchange);
      L = i;
    } else {
      if (i < R) QuickSortLoop(i, R, IsLess, IsGreater, DoExchange);
      R = j;
    }
  }
}

// --- the introspective sort over callbacks ----------------------------------

constexpr int32_t SelectionSortBelow = 16;
constexpr int32_t QuickSortDepth = 32;

void SelectionSort(const TSortCallbacks& C, int32_t L, int32_t R) {
  for (int32_t top = R; top > L; --top) {
    int32_t best = top;
    for (int32_t k = L; k < top; ++k) {
      if (C.Compare(best, k) < 0) best = k;
    }
    if (best != top) C.Exchange(best, top);
  }
}

void SiftDown(const TSortCallbacks& C, int32_t Base, int32_t Node, int32_t Last) {
  for (;;) {
    int32_t child = 2 * Node - Base + 1;
    if (child > Last) return;
    if (child < Last && C.Compare(child, child + 1) < 0) ++child;
    if (C.Compare(Node, child) >= 0) return;
    C.Exchange(Node, child);
    Node = child;
  }
}

void HeapSort(const TSortCallbacks& C, int32_t L, int32_t R) {
  for (int32_t node = L + (R - L - 1) / 2; node >= L; --node) SiftDown(C, L, node, R);
  while (R > L) {
    C.Exchange(L, R);
    --R;
    SiftDown(C, L, L, R);
  }
}

// The left part recurses with one level less and ends in heap sort; the right
// part loops at the same depth, which keeps the stack bounded by the depth.
void DepthLimitedQuickSort(const TSortCallbacks& C, int32_t L, int32_t R, int32_t Depth) {
  const auto isLess = [&C](int32_t A, int32_t B) { return C.Compare(A, B) < 0; };
  const auto isGreater = [&C](int32_t A, int32_t B) { return C.Compare(A, B) > 0; };
  const auto exchange = [&C](int32_t A, int32_t B) { C.Exchange(A, B); };
  do {
    int32_t i, j;
    Partition(L, R, L + (R - L) / 2, i, j, isLess, isGreater, exchange);
    if (j - L < SelectionSortBelow) {
      SelectionSort(C, L, j);
    } else if (Depth > 0) {
      DepthLimitedQuickSort(C, L, j, Depth - 1);
    } else {
      HeapSort(C, L, j);
    }
    L = i;
  } while (L < R);
}

}  // namespace

// --- TSorter -----------------------------------------------------------------

void TSorter::QuickSort(int32_t L, int32_t R) {
  QuickSortLoop(
      L, R, [this](int32_t A, int32_t B) { return CompareItems(A, B) < 0; },
      [this](int32_t A, int32_t B) { return CompareItems(A, B) > 0; },
      [this](int32_t A, int32_t B) { Exchange(A, B); });
}

void TSorter::Sort() {
  const int32_t count = GetCount();
  if (count >= 2) QuickSort(0, count - 1);
}

void TSorter::SortRange(int32_t L, int32_t R) {
  if (L < R) QuickSort(L, R);
}

// GCC reports the hiding by TStringList (see sorting.h) at the latest declaration
// seen, which is this definition when a unity batch includes string_list.h first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
bool TSorter::Find(const void* Key, int32_t& Index) { return FindInRange(Key, 0, GetCount() - 1, Index); }

bool TSorter::FindInRange(const void* Key, int32_t Lo, int32_t Hi, int32_t& Index) {
  for (;;) {
    const int32_t d = Hi - Lo;
    if (d < 0) {  // an empty range (also one that a caller passed reversed)
      Index = Lo;
      return false;
    }
    if (d == 0) {
      const int32_t c = CompareWith(Key, Lo);
      Index = c > 0 ? Lo + 1 : Lo;
      return c == 0;
    }
    if (d == 1) {
      int32_t c = CompareWith(Key, Lo);
      if (c <= 0) {
        Index = Lo;
      } else {
        c = CompareWith(Key, Hi);
        Index = c > 0 ? Hi + 1 : Hi;
      }
      return c == 0;
    }
    const int32_t m = Lo + d / 2;
    Index = m;
    const int32_t c = CompareWith(Key, m);
    if (c == 0) return true;
    if (c < 0) {
      Hi = m - 1;
    } else {
      Lo = m + 1;
    }
  }
}
#pragma GCC diagnostic pop

// --- index sorts ----------------------------------------------------------------

void SortIndexRange(const TSortCallbacks& Callbacks, int32_t L, int32_t R) {
  if (R - L < SelectionSortBelow) {
    SelectionSort(Callbacks, L, R);
  } else {
    DepthLimitedQuickSort(Callbacks, L, R, QuickSortDepth);
  }
}

uint32_t ShakerSortRange(const TSortCallbacks& Callbacks, int32_t L, int32_t R) {
  uint32_t count = 0;
  int32_t b = R, lo = L + 1, hi = R;
  while (hi >= lo) {
    for (int32_t c = hi; c >= lo; --c) {
      if (Callbacks.Compare(c - 1, c) > 0) {
        Callbacks.Exchange(c - 1, c);
        ++count;
        b = c;
      }
    }
    lo = b + 1;
    for (int32_t i = b; i <= hi - 1; ++i) {
      if (Callbacks.Compare(i, i + 1) > 0) {
        Callbacks.Exchange(i, i + 1);
        ++count;
        b = i + 1;
      }
    }
    hi = b - 1;
  }
  return count;
}

void SortInterfaceRange(IIndexSorter* Sorter, int32_t L, int32_t R) {
  if (!Sorter || L >= R) return;
  Sorter->_AddRef();
  struct TReleaseGuard {
    IIndexSorter* Sorter;
    ~TReleaseGuard() { Sorter->_Release(); }
  } guard{Sorter};
  QuickSortLoop(
      L, R, [Sorter](int32_t A, int32_t B) { return Sorter->CompareIndexes(A, B) == 0; },
      [Sorter](int32_t A, int32_t B) { return Sorter->CompareIndexes(A, B) == 2; },
      [Sorter](int32_t A, int32_t B) { Sorter->ExchangeIndexes(A, B); });
}

}  // namespace core
