/*
 * Keeps strings, each with an attached object pointer, as items in the slots of a TList, and can
 * hold them in sorted order. A slot may be empty: GetItem creates its item on first request, while
 * comparing, searching and deleting look at the raw slot through SlotItem and create nothing.
 * Sorting and searching are left to TSorter, with the order defined by the comparison methods
 * here. Bulk copies fill their slots first and sort once at the end, and then only when the list
 * is sorted.
 */
#include "core/string_list.h"

#include <algorithm>
#include <utility>

#include "core/case_folding.h"
#include "core/exceptions.h"

namespace core {

void TStringItem::Assign(const TStringItem& Other) {
  SetString(Other.Str());
  SetObject(Other.Obj());
}

// --- TStringList -------------------------------------------------------------------

TStringList::TStringList() : Items_(core::Create<TList>()) {}

void TStringList::Dispose() {
  // Clear works through Items_, so it has to run before the list itself is freed.
  Clear();
  FreeAndNilObj(Items_);
  TSorter::Dispose();
}

TStringItem* TStringList::NewItem() { return core::Create<TStringItem>(); }

// With case regarded, "Zoo" against "apple" gives -1, since Z is code unit 90 and a is 97.
int32_t TStringList::CompareStrings(const UString& A, const UString& B) {
  if (IgnoreCase_) return core::CompareStrings(A, B, true);
  const int c = A.compare(B);  // code units, the shorter first on a common prefix
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool TStringList::SameStrings(const UString& A, const UString& B) {
  return IgnoreCase_ ? core::CompareStrings(A, B, true) == 0 : A == B;
}

// An empty slot sorts before an item, even one whose text is empty; two empty slots are equal.
int32_t TStringList::CompareItems(int32_t I, int32_t J) {
  if (I == J) return 0;
  const TStringItem* a = SlotItem(I);
  const TStringItem* b = SlotItem(J);
  if (a && b) return CompareStrings(a->Str(), b->Str());
  if (a) return 1;
  return b ? -1 : 0;
}

int32_t TStringList::CompareWith(const void* Key, int32_t I) {
  // Find and FindInRange pass the address of a UString as Key, which is what makes this cast
  // valid.
  const UString& key = *static_cast<const UString*>(Key);
  const TStringItem* item = SlotItem(I);
  if (key.empty()) return item ? -1 : 0;
  return item ? CompareStrings(key, item->Str()) : 1;
}

void TStringList::SortRange(int32_t L, int32_t R) {
  // With 5 items, a request for -2 .. 9 sorts 0 .. 4; an empty list gives the empty range 0 .. -1.
  TSorter::SortRange(std::max(L, 0), std::min(R, GetCount() - 1));
}

void TStringList::SortIfSorted() {
  if (Sorted_) Sort();
}

void TStringList::SetCount(int32_t N) {
  // A negative count would free every item and then leave the slots to the
  // list, which ignores it: refused before anything is freed.
  if (N < 0) return;
  for (int32_t i = GetCount() - 1; i >= N; --i) {
    // The slot is cleared before the free, so it never points at a freed item.
    TStringItem* item = SlotItem(i);
    Items_->ReplaceItem(i, nullptr);
    core::Free(item);
  }
  Items_->SetCount(N);
}

// Null means the index is out of range. Reading through GetString or GetObject also lands here, so
// a mere read can fill an empty slot.
TStringItem* TStringList::GetItem(int32_t I) {
  if (I < 0 || I >= GetCount()) return nullptr;
  TStringItem* item = SlotItem(I);
  if (!item) {
    item = NewItem();
    Items_->ReplaceItem(I, item);
  }
  return item;
}

TStringItem* TStringList::ItemForWrite(int32_t I) {
  TStringItem* item = GetItem(I);
  XYL_ASSERT(item != nullptr, "String list index out of bounds");
  return item;
}

UString TStringList::GetString(int32_t I) {
  const TStringItem* item = GetItem(I);
  return item ? item->Str() : UString();
}

void TStringList::SetString(int32_t I, const UString& S) {
  ItemForWrite(I)->SetString(S);
  SortIfSorted();
}

void* TStringList::GetObject(int32_t I) {
  const TStringItem* item = GetItem(I);
  return item ? item->Obj() : nullptr;
}

void TStringList::SetObject(int32_t I, void* Obj) { ItemForWrite(I)->SetObject(Obj); }

void TStringList::Clear() { Items_->FreeItems(); }

void TStringList::ClearAll(bool FreeObjects) {
  if (FreeObjects) {
    for (int32_t i = 0; i < GetCount(); ++i) {
      TStringItem* item = SlotItem(i);
      if (!item || !item->Obj()) continue;
      void* object = item->Obj();
      item->SetObject(nullptr);
      // The pointer is cast back from void*, so with FreeObjects each attached object must have
      // been stored as a TRefObject pointer.
      core::Free(static_cast<TRefObject*>(object));
    }
  }
  Clear();
}

// Copies texts and object pointers, not the objects, so both lists then refer to the same ones.
void TStringList::Assign(TStringList* Source) {
  const int32_t count = Source->GetCount();
  SetCount(count);
  for (int32_t i = 0; i < count; ++i) GetItem(i)->Assign(*Source->GetItem(i));
  SortIfSorted();
}

void TStringList::AssignFrom(IStringList* Source) {
  const int32_t count = Source->GetCount();
  SetCount(count);
  for (int32_t i = 0; i < count; ++i) GetItem(i)->SetString(Source->GetString(i));
  SortIfSorted();
}

void TStringList::AddStrings(TStringList* Source) {
  // Both counts are taken before Expand, so adding a list to itself copies just its former
  // content: with 3 items, slots 0 .. 2 go to 3 .. 5.
  const int32_t base = GetCount(), count = Source->GetCount();
  if (count <= 0 || !Items_->Expand(count)) return;
  for (int32_t i = 0; i < count; ++i) GetItem(base + i)->Assign(*Source->GetItem(i));
  SortIfSorted();
}

void TStringList::AddStringsFrom(IStringList* Source) {
  const int32_t base = GetCount(), count = Source->GetCount();
  if (count <= 0 || !Items_->Expand(count)) return;
  for (int32_t i = 0; i < count; ++i) GetItem(base + i)->SetString(Source->GetString(i));
  SortIfSorted();
}

int32_t TStringList::AddObject(const UString& S, void* Obj) {
  TStringItem* item = NewItem();
  item->SetString(S);
  item->SetObject(Obj);
  int32_t index = GetCount();
  // Only the position matters here; whether S was found is ignored, so duplicates are let in.
  if (Sorted_) Find(S, index);
  if (!Items_->Insert(index, item)) {
    item->Free();
    return -1;
  }
  return index;
}

bool TStringList::Insert(int32_t I, const UString& S) {
  if (!Items_->Insert(I, nullptr)) return false;
  GetItem(I)->SetString(S);
  // When sorted, the order overrides the requested position I.
  SortIfSorted();
  return true;
}

// The attached object is handed back to the caller instead of being freed.
void* TStringList::Delete(int32_t I) {
  TStringItem* item = SlotItem(I);
  Items_->Delete(I);
  if (!item) return nullptr;
  void* object = item->Obj();
  item->SetObject(nullptr);
  item->Free();
  return object;
}

int32_t TStringList::IndexOf(const UString& S) {
  int32_t index;
  if (Sorted_) return Find(S, index) ? index : -1;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TStringItem* item = SlotItem(i);
    // An empty slot counts as an empty string, without an item being created for it.
    if (item ? SameStrings(item->Str(), S) : S.empty()) return i;
  }
  return -1;
}

bool TStringList::Find(const UString& S, int32_t& Index) { return TSorter::Find(&S, Index); }

bool TStringList::FindInRange(const UString& S, int32_t Lo, int32_t Hi, int32_t& Index) {
  return TSorter::FindInRange(&S, std::max(Lo, 0), std::min(Hi, GetCount() - 1), Index);
}

// Switching sorting off leaves the present order as it is.
void TStringList::SetSorted(bool V) {
  if (V == Sorted_) return;
  Sorted_ = V;
  SortIfSorted();
}

void TStringList::SetIgnoreCase(bool V) {
  if (V == IgnoreCase_) return;
  IgnoreCase_ = V;
  // The case rule changes the order, and Find depends on that order, so a sorted list must be
  // sorted anew.
  SortIfSorted();
}

// --- TStrings -------------------------------------------------------------------------

TStrings::TStrings() : List_(core::Create<TStringList>()) {}

void TStrings::Dispose() {
  FreeAndNilObj(List_);
  TRefObject::Dispose();
}

}  // namespace core
