// TStringList: the system's list of UTF-16 strings, each with an attached
// object; IStringList, the small interface lists are handed over by; TStrings,
// a holder that owns one list and appends where a list would replace.
//
// Contract
//   - Indexes are 0-based, 32-bit signed. A slot holds a TStringItem or nil
//     ("absent": slots made by SetCount and Insert); reading an absent slot
//     through GetItem/GetString/GetObject makes its item on the spot.
//   - The list owns its items, never the attached objects: Clear, Delete and
//     Dispose free items only; ClearAll(true) also drops one reference of each
//     attached object (attached objects freed that way must be TRefObject
//     descendants, as for TList).
//   - Order: code units (shorter first on a common prefix) or, with IgnoreCase,
//     the simple case folding of core/case_folding.h, never the locale. In
//     sorted order absent slots come first. A sorted list is kept sorted by
//     AddObject's insertion and by a full (unstable) re-sort after every other
//     change.
//   - Reads out of range give nil or the empty string; writes out of range
//     (SetString, SetObject) fail an assertion; Insert out of range answers false.
//   - No locking.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/sorting.h"
#include "core/types.h"

namespace core {

class TStringItem : public TRefObject {
 public:
  const UString& Str() const { return Str_; }
  void* Obj() const { return Obj_; }
  virtual void SetString(const UString& S) { Str_ = S; }
  virtual void SetObject(void* Obj) { Obj_ = Obj; }
  // Copies both the string and the object of Other.
  virtual void Assign(const TStringItem& Other);

 private:
  UString Str_;
  void* Obj_ = nullptr;  // borrowed
};

// Handed over directly (never looked up by a query); counted by the object that
// implements it.
class IStringList {
 public:
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;
  virtual int32_t GetCount() = 0;
  virtual void SetCount(int32_t N) = 0;
  virtual void Clear() = 0;
  virtual int32_t Add(const UString& S) = 0;
  virtual bool Insert(int32_t I, const UString& S) = 0;
  // Removes slot I; answers its attached object (not freed).
  virtual void* Remove(int32_t I) = 0;
  // A TStringList replaces its contents, a TStrings appends.
  virtual void CopyFrom(IStringList* Source) = 0;
  virtual UString GetString(int32_t I) = 0;
  virtual void SetString(int32_t I, const UString& S) = 0;

 protected:
  ~IStringList() = default;
};

class TStringList : public TSorter, public IStringList {
 public:
  TStringList();

  int32_t _AddRef() override { return TRefObject::_AddRef(); }
  int32_t _Release() override { return TRefObject::_Release(); }

  bool IgnoreCase() const { return IgnoreCase_; }
  bool Sorted() const { return Sorted_; }
  // The slot list (borrowed).
  TList* Items() const { return Items_; }

  // --- TSorter
  int32_t GetCount() override { return Items_->Count(); }
  int32_t CompareItems(int32_t I, int32_t J) override;
  // Key is a const UString*.
  int32_t CompareWith(const void* Key, int32_t I) override;
  void Exchange(int32_t I, int32_t J) override { Items_->Exchange(I, J); }
  void Sort() override { TSorter::Sort(); }
  // Clamps L and R to the list, then sorts.
  void SortRange(int32_t L, int32_t R) override;

  // --- the list's own
  virtual TStringItem* NewItem();
  virtual bool SameStrings(const UString& A, const UString& B);
  virtual int32_t CompareStrings(const UString& A, const UString& B);
  // Frees the items of dropped slots; new slots are absent. Ignored when N < 0.
  void SetCount(int32_t N) override;
  // The item of slot I (made when absent); nil when I is out of range.
  virtual TStringItem* GetItem(int32_t I);
  UString GetString(int32_t I) override;
  void SetString(int32_t I, const UString& S) override;
  void Clear() override;
  virtual void ClearAll(bool FreeObjects);
  // Strings and objects of Source replace the contents.
  virtual void Assign(TStringList* Source);
  // Strings of Source replace the strings; objects of reused items stay.
  virtual void AssignFrom(IStringList* Source);
  // Appends strings and objects of Source.
  virtual void AddStrings(TStringList* Source);
  // Appends the strings of Source.
  virtual void AddStringsFrom(IStringList* Source);
  int32_t Add(const UString& S) override { return AddObject(S, nullptr); }
  // Sorted: inserted where Find points (after or before an equal string);
  // unsorted: appended. The index, or -1 when the list cannot grow.
  virtual int32_t AddObject(const UString& S, void* Obj);
  bool Insert(int32_t I, const UString& S) override;
  void* Remove(int32_t I) override { return Delete(I); }
  // Removes slot I; answers its attached object (detached, not freed), nil for
  // an absent slot or a bad index.
  virtual void* Delete(int32_t I);
  // Unsorted: the first equal string (an absent slot equals only ""); sorted:
  // the index Find reports. -1 when absent.
  virtual int32_t IndexOf(const UString& S);
  // Binary search of a sorted list (see TSorter::Find, whose key-pointer forms
  // these hide on purpose: see there).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
  virtual bool Find(const UString& S, int32_t& Index);
  virtual bool FindInRange(const UString& S, int32_t Lo, int32_t Hi, int32_t& Index);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

  void CopyFrom(IStringList* Source) override { AssignFrom(Source); }

  // nil when I is out of range.
  void* GetObject(int32_t I);
  void SetObject(int32_t I, void* Obj);
  void SetSorted(bool V);
  void SetIgnoreCase(bool V);

 protected:
  void Dispose() override;

 private:
  // The present item of slot I without making one (nil when absent).
  TStringItem* SlotItem(int32_t I) const { return static_cast<TStringItem*>(Items_->GetItem(I)); }
  TStringItem* ItemForWrite(int32_t I);
  void SortIfSorted();

  TList* Items_;  // owned
  bool IgnoreCase_ = false;
  bool Sorted_ = false;
};

// Owns one TStringList and offers it as IStringList; CopyFrom appends.
class TStrings : public TRefObject, public IStringList {
 public:
  TStrings();
  TStringList* List() const { return List_; }

  int32_t _AddRef() override { return TRefObject::_AddRef(); }
  int32_t _Release() override { return TRefObject::_Release(); }
  int32_t GetCount() override { return List_->GetCount(); }
  void SetCount(int32_t N) override { List_->SetCount(N); }
  void Clear() override { List_->Clear(); }
  int32_t Add(const UString& S) override { return List_->Add(S); }
  bool Insert(int32_t I, const UString& S) override { return List_->Insert(I, S); }
  void* Remove(int32_t I) override { return List_->Remove(I); }
  void CopyFrom(IStringList* Source) override { List_->AddStringsFrom(Source); }
  UString GetString(int32_t I) override { return List_->GetString(I); }
  void SetString(int32_t I, const UString& S) override { List_->SetString(I, S); }

 protected:
  void Dispose() override;

 private:
  TStringList* List_;  // owned
};

}  // namespace core
