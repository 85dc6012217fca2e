/*
 * Holds an INI document as a tree of items, where a list owns its children and keeps several views
 * of them in step: the index order, a name hash built on demand, and sorted lists of object blocks
 * and sections. Children enter through Place and leave through ExtractRaw, ExtractItems or
 * ClearChildren, which update the views, the back indexes and the revision count together. Name
 * lookups ignore case, run through WalkChain and answer with the last of equal names. A rename
 * that changes more than case therefore takes the item out of its list and inserts it again.
 */
#include "ini/ini_document.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <string>

#include "core/exceptions.h"
#include "core/hashing.h"
#include "core/log.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"
#include "ini/ini_text.h"

namespace ini {

namespace {

// ASCII names (nearly all of them) are hashed here without decoding; the
// result equals HashBytesNoCase because a code point below 80 hex is folded to
// lower case and fed as its one byte.
uint32_t HashNameBytes(const uint8_t* Bytes, int32_t Length) {
  uint32_t h = 0;
  for (int32_t i = 0; i < Length; ++i) {
    uint8_t b = Bytes[i];
    // The first byte outside ASCII drops the partial hash and starts over on the whole name,
    // because folding then needs decoded characters.
    if (b >= 0x80) return core::HashBytesNoCase(Bytes, Length, 0, Length);
    if (b >= 'A' && b <= 'Z') b += 32;
    h = core::HashStep(h, b);
  }
  return h;
}

// Must give the same hash for UTF-16 text as HashNameBytes gives for the UTF-8 of that name: items
// are hashed from their bytes, while most lookups come in as text.
uint32_t HashNameText(const char16_t* Text, int32_t Length) {
  uint32_t h = 0;
  for (int32_t i = 0; i < Length; ++i) {
    char16_t c = Text[i];
    if (c >= 0x80) return core::HashTextNoCase(std::u16string_view(Text, size_t(Length)), 1, Length);
    if (c >= 'A' && c <= 'Z') c += 32;
    h = core::HashStep(h, uint8_t(c));
  }
  return h;
}

inline uint8_t FoldAsciiByte(uint8_t b) { return (b >= 'A' && b <= 'Z') ? uint8_t(b + 32) : b; }

// ASCII folds to ASCII, one for one: names of plain ASCII (nearly all of
// them) whose lengths differ are different without the folding compare.
template <class C>
bool IsAscii(const C* Text, int32_t Length) {
  C any = 0;
  // ORing the units together keeps any bit at or above 80 hex, so one comparison at the end judges
  // the whole text without a branch per character.
  for (int32_t i = 0; i < Length; ++i) any |= Text[i];
  return any < 0x80;
}

bool SameRangeNoCase(const uint8_t* A, int32_t ALength, const uint8_t* B, int32_t BLength) {
  if (ALength != BLength && IsAscii(A, ALength) && IsAscii(B, BLength)) return false;
  if (ALength == BLength) {
    int32_t i = 0;
    for (; i < ALength; ++i) {
      const uint8_t a = A[i], b = B[i];
      if (a == b) continue;
      // Equal bytes have passed already, whatever they are, so identical names need no decoding. A
      // difference that involves a byte outside ASCII cannot be judged here and goes to the full
      // comparison below.
      if ((a | b) >= 0x80) break;
      if (FoldAsciiByte(a) != FoldAsciiByte(b)) return false;
    }
    if (i == ALength) return true;
  }
  return core::CompareUTF8RangesNoCase(A, ALength - 1, 0, ALength, B, BLength - 1, 0, BLength) == 0;
}

bool SameTextNoCase(const uint8_t* A, int32_t ALength, const char16_t* T, int32_t TLength) {
  if (ALength != TLength && IsAscii(A, ALength) && IsAscii(T, TLength)) return false;
  if (ALength == TLength) {
    int32_t i = 0;
    for (; i < ALength; ++i) {
      const uint8_t a = A[i];
      const char16_t t = T[i];
      // Unlike the byte form, equal characters outside ASCII cannot be matched one by one here,
      // since UTF-8 and UTF-16 spell them differently. The first one on either side leaves the
      // rest to the full comparison.
      if (a >= 0x80 || t >= 0x80) break;
      if (FoldAsciiByte(a) != FoldAsciiByte(uint8_t(t))) return false;
    }
    if (i == ALength) return true;
  }
  return core::CompareUTF8WithTextNoCase(A, ALength - 1, 0, ALength, std::u16string_view(T, size_t(TLength)),
                                         1, TLength) == 0;
}

bool PassesClass(const TIniItem* Item, TIniItemClass Class) {
  switch (Class) {
    case TIniItemClass::AnyItem:
      return true;
    case TIniItemClass::Value:
      return Item->IsValue();
    case TIniItemClass::List:
      return Item->IsList();
    case TIniItemClass::Object:
      return Item->Kind() == TIniKind::Object;
    case TIniItemClass::Section:
      // A document counts as a section too, since it holds keys of its own.
      return Item->Kind() == TIniKind::Section || Item->Kind() == TIniKind::File;
  }
  return false;
}

core::TByteString Utf8Of(const core::UString& Text) {
  return core::StrToByteString(Text, 1, int32_t(Text.size()));
}

}  // namespace

bool SameNameBytes(const core::TByteString& Name, const uint8_t* Other, int32_t Length) {
  return SameRangeNoCase(Name.Data(), Name.Length(), Other, Length);
}

bool SameNameText(const core::TByteString& Name, const char16_t* Text, int32_t Length) {
  return SameTextNoCase(Name.Data(), Name.Length(), Text, Length);
}

// --- TIniItem ------------------------------------------------------------------

TIniItem::TIniItem(core::TByteString Name, core::TByteString Value)
    : Name_(std::move(Name)), Value_(std::move(Value)) {}

void TIniItem::Dispose() {
  if (Parent_) {
    // The last reference was the parent's: leave the list without releasing again.
    TIniItem* out = Parent_->ExtractRaw(Index_);
    XYL_ASSERT(out == this, "TIniItem.Index mismatch");
  }
  TTextWriter::Dispose();
}

// Computed at the first request and then kept; SetNameBytes drops it when the folded name changes.
uint32_t TIniItem::ComputeNameHash() const {
  NameHash_ = HashNameBytes(Name_.Data(), Name_.Length());
  NameHashValid_ = true;
  return NameHash_;
}

core::UString TIniItem::GetName() const { return DecodeIniBytes(Name_); }
core::UString TIniItem::GetValue() const { return DecodeIniBytes(Value_); }

void TIniItem::SetName(const core::UString& Name) { SetNameBytes(Utf8Of(Name)); }

void TIniItem::SetNameBytes(const core::TByteString& Name) {
  if (Name_.IsEmpty() && Name.IsEmpty()) return;
  // Only the spelling changes, as from "Width" to "WIDTH": the item keeps its bucket, its index
  // and its cached hash.
  if (!Name_.IsEmpty() && !Name.IsEmpty() && SameNameBytes(Name_, Name.Data(), Name.Length())) {
    Name_ = Name;  // same chain: the folded hash is unchanged
    return;
  }
  TIniList* parent = Parent_;
  // Saved first, because ExtractRaw sets Index_ to 0. The item has to leave under its old name,
  // whose hash leads to its chain, and returns to the same position under the new one.
  const int32_t index = Index_;
  if (parent) {
    TIniItem* out = parent->ExtractRaw(index);
    XYL_ASSERT(out == this, "TIniItem.Index mismatch");
  }
  Name_ = Name;
  NameHashValid_ = false;
  // The reference the parent held goes back with the item.
  if (parent) parent->Insert(index, this);
}

// Values are in no index of the parent, so unlike a name a value can be replaced in place.
void TIniItem::SetValue(const core::UString& Text) { Value_ = Utf8Of(Text); }

// The reference the parent held passes to the caller, who has to release it or insert the item
// elsewhere. False means there was no parent and nothing changed hands.
bool TIniItem::Detach() {
  if (!Parent_) return false;
  TIniItem* out = Parent_->ExtractRaw(Index_);
  XYL_ASSERT(out == this, "TIniItem.Index mismatch");
  return true;
}

bool TIniItem::ValueIs(const core::UString& Text, bool CaseSensitive) const {
  if (CaseSensitive) return Value_.CompareStr(Text, 1, int32_t(Text.size())) == 0;
  return SameTextNoCase(Value_.Data(), Value_.Length(), Text.data(), int32_t(Text.size()));
}

// The first match wins: the value "Left" in the strings "left", "right" gives 0 with IgnoreCase,
// and Default without it.
int32_t TIniItem::ValueIndexOf(const std::vector<core::UString>& Strings, bool IgnoreCase,
                               int32_t Default) const {
  for (size_t i = 0; i < Strings.size(); ++i) {
    if (ValueIs(Strings[i], !IgnoreCase)) return int32_t(i);
  }
  return Default;
}

void TIniItem::SaveToWriter(TTextSaver* Saver) { SaveTo(Saver, 0); }

bool TIniItem::Contains(const TIniItem*) const { return false; }
void TIniItem::Attached(bool) {}
// An item without a name, such as the blank line of a new section, is no value and does not move
// ValueInsertPos_.
bool TIniItem::IsValue() const { return !Name_.IsEmpty(); }

core::TRef<TIniItem> TIniItem::Clone() const { return core::New<TIniItem>(Name_, Value_); }

// --- Nil-safe forms --------------------------------------------------------------

core::UString GetValue(const TIniItem* Item) { return Item ? Item->GetValue() : core::UString(); }

const core::TByteString& GetValueBytes(const TIniItem* Item) {
  // Returned by reference, so a nil item needs an empty string that outlives the call.
  static const core::TByteString empty;
  return Item ? Item->GetValueBytes() : empty;
}

bool ValueIs(const TIniItem* Item, const core::UString& Text, bool CaseSensitive) {
  return Item && Item->ValueIs(Text, CaseSensitive);
}

int32_t ValueIndexOf(const TIniItem* Item, const std::vector<core::UString>& Strings, bool IgnoreCase,
                     int32_t Default) {
  return Item ? Item->ValueIndexOf(Strings, IgnoreCase, Default) : Default;
}

TIniItem* FindValue(const TIniList* List, const core::UString& Name) {
  return List ? List->FindValue(Name) : nullptr;
}

TIniItem* GetOrAddValue(TIniList* List, const core::UString& Name) {
  return List ? List->GetOrAddValue(Name) : nullptr;
}

TIniSection* FindSection(const TIniFile* File, const core::UString& Name) {
  return File ? File->FindSection(Name) : nullptr;
}

// --- TObjectList ---------------------------------------------------------------

TIniList* TObjectList::GetObject(int32_t I) const {
  // An index out of range gives nil, which is how GetNextObject reports the end of its walk.
  return I >= 0 && I < GetCount() ? Items_[size_t(I)] : nullptr;
}

// Keeps the blocks in the order of their indexes in the parent, so those must be final already:
// Place renumbers the siblings before it calls Attached. With blocks at 2, 5 and 10, a new one at
// 7 becomes the third and the last moves to object index 3. The search runs from the end, which
// makes an append cheap.
void TObjectList::AddSorted(TIniList* Obj) {
  if (Items_.capacity() == 0) Items_.reserve(8);
  size_t at = Items_.size();
  while (at > 0 && Items_[at - 1]->Index() > Obj->Index()) --at;
  Items_.insert(Items_.begin() + ptrdiff_t(at), Obj);
  for (size_t i = at; i < Items_.size(); ++i) Items_[i]->ObjectIndex_ = int32_t(i);
}

void TObjectList::Delete(int32_t I) {
  if (I < 0 || I >= GetCount()) return;
  Items_.erase(Items_.begin() + I);
  for (size_t i = size_t(I); i < Items_.size(); ++i) Items_[i]->ObjectIndex_ = int32_t(i);
}

// Closes the gaps in one pass: with the middle of three marked, the third moves to 1. Marked goes
// by the object indexes from before the call, and entries past its end count as unmarked.
void TObjectList::DeleteMarked(const std::vector<bool>& Marked) {
  size_t kept = 0;
  for (size_t i = 0; i < Items_.size(); ++i) {
    if (i < Marked.size() && Marked[i]) continue;
    Items_[kept] = Items_[i];
    Items_[kept]->ObjectIndex_ = int32_t(kept);
    ++kept;
  }
  Items_.resize(kept);
}

TIniSection* TSectionList::GetSection(int32_t I) const { return static_cast<TIniSection*>(GetObject(I)); }

// --- TIniList: structure -----------------------------------------------------------

void TIniList::Dispose() {
  // The children go while the list is still whole; after that the item leaves its own parent.
  Clear();
  TIniItem::Dispose();
}

// Walks up from Item, so the cost is its depth and not the size of this tree. A list does not
// contain itself, which is why Insert tests that case separately.
bool TIniList::Contains(const TIniItem* Item) const {
  for (const TIniList* p = Item ? Item->Parent_ : nullptr; p; p = p->Parent_) {
    if (p == this) return true;
  }
  return false;
}

// Returns where the item ended up, which for a move within this list is less than the old count:
// adding the first of three children again gives 2.
int32_t TIniList::Add(TIniItem* Item) { return Insert(Count(), Item) ? Item->Index_ : -1; }

// No reference is counted here: on success the list takes over the caller's reference, or the one
// of the old parent. On false nothing has changed and the caller still holds its own.
bool TIniList::Insert(int32_t Index, TIniItem* Item) {
  if (!Item || Index < 0 || Index > Count()) return false;
  // Inserting a list into itself or into something below it would close a loop that the walks up
  // through Parent_ never leave.
  if (Item == this || Item->Contains(this)) return false;
  // Checked before the item leaves its old parent, so the exception leaves both lists as they
  // were.
  if ((Item->Kind_ == TIniKind::Section || Item->Kind_ == TIniKind::File) && Kind_ != TIniKind::File) {
    throw EInvalidCast("Invalid class typecast");
  }
  if (TIniList* old = Item->Parent_) {
    // Index counts positions before the item is taken out. Moving B in A B C D to 4 becomes 3 once
    // B is gone and gives A C D B; 1 and 2 both mean its present place.
    if (old == this && Index >= Item->Index_) {
      if (Index == Item->Index_ || Index == Item->Index_ + 1) return true;
      --Index;
    }
    TIniItem* out = old->ExtractRaw(Item->Index_);
    XYL_ASSERT(out == Item, "TIniItem.Index mismatch");
  }
  Place(Index, Item);
  return true;
}

void TIniList::Place(int32_t Index, TIniItem* Item) {
  if (Items_.capacity() == 0) Items_.reserve(16);
  if (Index == Count()) {
    Items_.push_back(Item);
  } else {
    Items_.insert(Items_.begin() + Index, Item);
    // Siblings get their new indexes before the item is linked or attached, because the hash
    // chains and the object lists are both ordered by Index_.
    for (size_t i = size_t(Index) + 1; i < Items_.size(); ++i) Items_[i]->Index_ = int32_t(i);
  }
  Item->Parent_ = this;
  Item->Index_ = Index;
  Item->NextInHash_ = nullptr;
  ++Revision_;
  if (!Item->Name_.IsEmpty()) {
    if (!HashBuckets_.empty()) {
      // The table is kept while there are fewer named items than buckets. With 16 of each, the
      // 17th name drops it and the next EnsureHash makes 32 buckets.
      if (NamedCount_ < BucketCount())
        LinkIntoHash(Item);
      else
        HashBuckets_.clear();  // full: rebuilt larger at the next lookup
    }
    ++NamedCount_;
  }
  Item->Attached(true);
  // ValueInsertPos_ is where AddValue puts the next key. With it at 2, an item placed at 1 moves
  // it to 3, a value placed at 4 moves it to 5, and a blank line placed at 4 leaves it alone.
  if (Index < ValueInsertPos_)
    ++ValueInsertPos_;
  else if (Item->IsValue())
    ValueInsertPos_ = Index + 1;
}

// Hands the list's reference to the caller, who must adopt, release or insert it again; nil for an
// index out of range.
TIniItem* TIniList::ExtractRaw(int32_t Index) {
  if (Index < 0 || Index >= Count()) return nullptr;
  TIniItem* item = Items_[size_t(Index)];
  // Attached and the unlinking below still need Parent_, the object index and the chain link, so
  // these are cleared only afterwards.
  item->Attached(false);
  ++Revision_;
  if (!item->Name_.IsEmpty()) {
    if (!HashBuckets_.empty()) UnlinkFromHash(item);
    --NamedCount_;
  }
  Items_.erase(Items_.begin() + Index);
  for (size_t i = size_t(Index); i < Items_.size(); ++i) Items_[i]->Index_ = int32_t(i);
  item->Parent_ = nullptr;
  item->Index_ = 0;
  item->NextInHash_ = nullptr;
  if (Index < ValueInsertPos_) --ValueInsertPos_;
  return item;
}

core::TRef<TIniItem> TIniList::Extract(int32_t Index) {
  // Adopt takes over the reference that ExtractRaw hands out and adds none.
  return core::TRef<TIniItem>::Adopt(ExtractRaw(Index));
}

void TIniList::Delete(int32_t Index) { core::Free(ExtractRaw(Index)); }

// Has the effect of extracting the children one by one, but renumbers once for the whole batch.
// The result is in list order, whatever the order of Children.
std::vector<core::TRef<TIniItem>> TIniList::ExtractItems(const std::vector<TIniItem*>& Children) {
  std::vector<bool> doomed(Items_.size(), false);
  size_t count = 0;
  for (TIniItem* child : Children) {
    if (!child || child->Parent_ != this) continue;
    const size_t index = size_t(child->Index_);
    // A child named twice is taken once; nil and items of other lists are skipped, so the caller
    // need not filter.
    if (index >= Items_.size() || Items_[index] != child || doomed[index]) continue;
    doomed[index] = true;
    ++count;
  }
  std::vector<core::TRef<TIniItem>> taken;
  if (count == 0) return taken;
  taken.reserve(count);
  ++Revision_;
  size_t kept = 0;
  int32_t before = 0;
  std::vector<bool> blocks;    // by object index: the blocks taken
  std::vector<bool> sections;  // by section index: the sections of a document taken
  TSectionList* sectionList = Kind_ == TIniKind::File ? static_cast<TIniFile*>(this)->Sections_ : nullptr;
  for (size_t i = 0; i < Items_.size(); ++i) {
    TIniItem* item = Items_[i];
    if (!doomed[i]) {
      // Survivors slide down over the gaps: taking B and D out of A B C D leaves A at 0 and C at
      // 1. Their relative order stays, so the hash chains remain sorted without a rebuild.
      Items_[kept] = item;
      item->Index_ = int32_t(kept);
      ++kept;
      continue;
    }
    // It leaves its other indexes (object lists, names) as in ExtractRaw; the
    // object list of the blocks in one pass after.
    if (item->Kind_ == TIniKind::Object) {
      auto* block = static_cast<TIniList*>(item);
      XYL_ASSERT(Objects_ && Objects_->GetObject(block->ObjectIndex_) == block, "TIniObject.ObjectIndex mismatch");
      if (blocks.empty()) blocks.assign(size_t(Objects_->GetCount()), false);
      // Only marked for now: removing the block at once would renumber the object indexes that the
      // blocks still to come are looked up by.
      blocks[size_t(block->ObjectIndex_)] = true;
    } else if (item->Kind_ == TIniKind::Section && sectionList) {
      // As TIniSection::Attached(false), the section list in one pass after.
      auto* section = static_cast<TIniList*>(item);
      XYL_ASSERT(sectionList->GetObject(section->ObjectIndex_) == section, "TIniSection.SectionIndex mismatch");
      if (sections.empty()) sections.assign(size_t(sectionList->GetCount()), false);
      sections[size_t(section->ObjectIndex_)] = true;
    } else {
      item->Attached(false);
    }
    if (!item->Name_.IsEmpty()) {
      if (!HashBuckets_.empty()) UnlinkFromHash(item);
      --NamedCount_;
    }
    // Compares the old index with the old position, which is corrected only after the loop. With
    // the position at 3, taking items 1 and 4 moves it to 2.
    if (int32_t(i) < ValueInsertPos_) ++before;
    item->Parent_ = nullptr;
    item->Index_ = 0;
    item->NextInHash_ = nullptr;
    taken.push_back(core::TRef<TIniItem>::Adopt(item));
  }
  Items_.resize(kept);
  if (!blocks.empty()) Objects_->DeleteMarked(blocks);
  if (!sections.empty()) sectionList->DeleteMarked(sections);
  ValueInsertPos_ -= before;
  return taken;
}

// The returned vector is a temporary, and its end releases the references it holds.
void TIniList::DeleteItems(const std::vector<TIniItem*>& Children) { ExtractItems(Children); }

void TIniList::AddClonesOf(const TIniList* List) {
  if (!List) return;
  // Detach here is that of the smart pointer: it gives up its reference to the new copy, which Add
  // takes over.
  for (TIniItem* child : List->Items_) Add(child->Clone().Detach());
}

void TIniList::ClearChildren() {
  if (Objects_) core::FreeAndNilObj(Objects_);
  HashBuckets_.clear();
  ++Revision_;
  NamedCount_ = 0;
  ValueInsertPos_ = 0;
  std::vector<TIniItem*> children;
  // All children are swapped out and lose their Parent_ before the first is freed, so a child's
  // Dispose does not reach back into this list. The object list, the hash and the counters are
  // reset as a whole instead of once per child.
  children.swap(Items_);
  for (TIniItem* child : children) {
    child->Parent_ = nullptr;
    child->Index_ = 0;
    child->NextInHash_ = nullptr;
  }
  for (TIniItem* child : children) child->Free();
}

void TIniList::Clear() { ClearChildren(); }

core::TRef<TIniList> TIniList::NewEmpty() const { return core::New<TIniList>(); }

core::TRef<TIniItem> TIniList::Clone() const {
  // NewEmpty is virtual, so the copy has the type of the original. Name_ can be set directly
  // because the copy is in no list and has not been hashed.
  core::TRef<TIniList> copy = NewEmpty();
  copy->Name_ = Name_;
  copy->Value_ = Value_;
  copy->AddClonesOf(this);
  // Adding the copies moves the position by the rule of Place, which after earlier removals can
  // differ from the original's; the original's is taken over.
  copy->ValueInsertPos_ = ValueInsertPos_;
  return copy;
}

// --- TIniList: the name hash ------------------------------------------------------

void TIniList::EnsureHash() const {
  if (!HashBuckets_.empty() || NamedCount_ == 0) return;
  size_t size = 16;
  while (size < size_t(NamedCount_)) size *= 2;
  // The size is a power of two, so a mask picks the bucket: 20 names get 32 buckets and the mask
  // 31.
  HashBuckets_.assign(size, nullptr);
  const uint32_t mask = uint32_t(size - 1);
  // Pushing in index order onto the heads leaves each chain highest index first.
  for (TIniItem* child : Items_) {
    if (child->Name_.IsEmpty()) continue;
    TIniItem*& head = HashBuckets_[child->NameHash() & mask];
    child->NextInHash_ = head;
    head = child;
  }
}

void TIniList::LinkIntoHash(TIniItem* Item) const {
  // Passes the items with higher indexes to keep the chain sorted, which is what makes a lookup
  // find the last of equal names first.
  TIniItem** link = &HashBuckets_[Item->NameHash() & uint32_t(HashBuckets_.size() - 1)];
  while (*link && (*link)->Index_ > Item->Index_) link = &(*link)->NextInHash_;
  Item->NextInHash_ = *link;
  *link = Item;
}

void TIniList::UnlinkFromHash(TIniItem* Item) {
  // Finds the chain through the item's hash, so the name must still be the one it was linked
  // under.
  TIniItem** link = &HashBuckets_[Item->NameHash() & uint32_t(HashBuckets_.size() - 1)];
  while (*link && *link != Item) link = &(*link)->NextInHash_;
  XYL_ASSERT(*link == Item, "");
  *link = Item->NextInHash_;
  Item->NextInHash_ = nullptr;
}

// A list of a few items (the keys of most objects) is walked: building its
// table costs more than the few lookups a load or a scan makes in it.
constexpr size_t kWalkedListItems = 16;

template <class Match>
TIniItem* TIniList::WalkChain(uint32_t Hash, Match&& Matches) const {
  // A list of up to 16 items without a table is scanned and gets none; a table that exists is used
  // whatever the size.
  if (HashBuckets_.empty() && Items_.size() <= kWalkedListItems) {
    for (TIniItem* it : Items_) __builtin_prefetch(&it->Name_);
    // The last of equal names, as the table's chains (highest index first) answer.
    for (auto it = Items_.rbegin(); it != Items_.rend(); ++it) {
      if (!(*it)->Name_.IsEmpty() && (*it)->NameHash() == Hash && Matches(*it)) return *it;
    }
    return nullptr;
  }
  EnsureHash();
  if (HashBuckets_.empty()) return nullptr;
  for (TIniItem* it = HashBuckets_[Hash & uint32_t(HashBuckets_.size() - 1)]; it; it = it->NextInHash_) {
    // Names equal without regard to case have one folded hash: another hash
    // in the chain needs no comparison (which folds the whole name when the
    // lengths differ).
    if (it->NameHash() == Hash && Matches(it)) return it;
  }
  return nullptr;
}

// --- TIniList: lookups -------------------------------------------------------------

TIniItem* TIniList::FindItemBytes(const uint8_t* Name, int32_t Length, TIniItemClass Class) const {
  if (Length <= 0 || NamedCount_ == 0) return nullptr;
  return WalkChain(HashNameBytes(Name, Length), [&](TIniItem* it) {
    // The class is part of the match, so an item of another class with the same name is passed
    // over and does not hide the one wanted.
    return PassesClass(it, Class) && SameRangeNoCase(it->Name_.Data(), it->Name_.Length(), Name, Length);
  });
}

TIniItem* TIniList::FindItemRange(const core::UString& Text, int32_t Start, int32_t Length,
                                  TIniItemClass Class) const {
  // Start counts from 1. In "Main:Width", Start 6 and Length 5 give the range from offset 5,
  // "Width"; a Length beyond the end is cut.
  const int32_t from = Start < 1 ? 0 : Start - 1;
  if (from >= int32_t(Text.size())) return nullptr;
  if (Length > int32_t(Text.size()) - from) Length = int32_t(Text.size()) - from;
  if (Length <= 0 || NamedCount_ == 0) return nullptr;
  const char16_t* name = Text.data() + from;
  return WalkChain(HashNameText(name, Length), [&](TIniItem* it) {
    return PassesClass(it, Class) && SameTextNoCase(it->Name_.Data(), it->Name_.Length(), name, Length);
  });
}

TIniItem* TIniList::FindItem(const core::UString& Name, TIniItemClass Class) const {
  return FindItemRange(Name, 1, int32_t(Name.size()), Class);
}

TIniItem* TIniList::FindValue(const core::UString& Name) const {
  return FindItem(Name, TIniItemClass::Value);
}

// Start counts from 0 here, unlike in FindItemRange, and a negative one reads from the first byte.
TIniItem* TIniList::FindValueBytes(const core::TByteString& Bytes, int32_t Start, int32_t Length) const {
  const int32_t n = Bytes.RangeLength(Start, Length);
  if (n <= 0) return nullptr;
  return FindItemBytes(Bytes.Data() + (Start < 0 ? 0 : Start), n, TIniItemClass::Value);
}

TIniItem* TIniList::FindValueBytes(const core::TByteString& Bytes) const {
  return FindItemBytes(Bytes.Data(), Bytes.Length(), TIniItemClass::Value);
}

TIniItem* TIniList::FindValueIndexed(const core::UString& Prefix, int32_t Index) const {
  if (NamedCount_ == 0) return nullptr;
  char digits[16];
  // Asked once per slide and key in a show's walks: no formatted print.
  const int n = int(std::to_chars(digits, digits + sizeof digits, Index).ptr - digits);
  // The longest case is the lowest 32-bit integer, with ten digits and a minus sign.
  XYL_ASSERT(n > 0 && n <= 11, "");
  uint32_t h = HashNameText(Prefix.data(), int32_t(Prefix.size()));
  // Continuing the prefix's hash with the digits gives the hash of the joined name without
  // building it: "Slide" and 12 hash as "Slide12".
  for (int i = 0; i < n; ++i) h = core::HashStep(h, uint8_t(digits[i]));
  return WalkChain(h, [&](TIniItem* it) {
    const int32_t length = it->Name_.Length();
    // The name must be longer than the digits, so an empty Prefix finds nothing here. For
    // "Slide12" the last two bytes are compared with the digits and the first five with the
    // prefix.
    if (!it->IsValue() || length <= n) return false;
    const uint8_t* name = it->Name_.Data();
    if (std::memcmp(name + length - n, digits, size_t(n)) != 0) return false;
    return SameTextNoCase(name, length - n, Prefix.data(), int32_t(Prefix.size()));
  });
}

TIniItem* TIniList::AddValue(core::TByteString Name) {
  TIniItem* item = core::Create<TIniItem>(std::move(Name), core::TByteString());
  // Goes behind the last value and not to the end: in a new section that holds only its blank
  // line, the first key lands at 0 and the blank line stays last.
  Insert(ValueInsertPos_, item);
  return item;
}

TIniItem* TIniList::GetOrAddValueBytes(const core::TByteString& Bytes, int32_t Start, int32_t Length) {
  if (Bytes.RangeLength(Start, Length) <= 0) return nullptr;
  if (TIniItem* found = FindValueBytes(Bytes, Start, Length)) return found;
  return AddValue(Bytes.Copy(Start, Length, false));
}

TIniItem* TIniList::GetOrAddValue(const core::UString& Name) {
  if (Name.empty()) return nullptr;
  if (TIniItem* found = FindValue(Name)) return found;
  return AddValue(Utf8Of(Name));
}

TIniItem* TIniList::GetOrAddValueIndexed(const core::UString& Prefix, int32_t Index) {
  if (TIniItem* found = FindValueIndexed(Prefix, Index)) return found;
  // The joined string is built only when the quick lookup fails, and GetOrAddValue looks once more
  // before it adds.
  return GetOrAddValue(Prefix + core::AsciiToUString(std::to_string(Index)));
}

TIniObject* TIniList::FindObject(const core::UString& Name) const {
  return static_cast<TIniObject*>(FindItem(Name, TIniItemClass::Object));
}

// Name and type are tested together, so a block of the same name but another type does not end the
// search.
TIniObject* TIniList::FindObjectOfType(const core::UString& Name, const core::UString& Type) const {
  if (Name.empty() || NamedCount_ == 0) return nullptr;
  return static_cast<TIniObject*>(
      WalkChain(HashNameText(Name.data(), int32_t(Name.size())), [&](TIniItem* it) {
        return it->Kind_ == TIniKind::Object &&
               SameTextNoCase(it->Name_.Data(), it->Name_.Length(), Name.data(), int32_t(Name.size())) &&
               SameTextNoCase(it->Value_.Data(), it->Value_.Length(), Type.data(), int32_t(Type.size()));
      }));
}

TIniObject* TIniList::GetFirstObject() const {
  return Objects_ ? static_cast<TIniObject*>(Objects_->GetObject(0)) : nullptr;
}

// A step takes constant time through the object index. Obj must still be a child of this list, so
// a loop that frees blocks has to fetch the next one first.
TIniObject* TIniList::GetNextObject(const TIniObject* Obj) const {
  XYL_ASSERT(Obj && Obj->Parent_ == this && Objects_, "");
  return static_cast<TIniObject*>(Objects_->GetObject(Obj->ObjectIndex_ + 1));
}

// --- TIniList: paths ------------------------------------------------------------------

// Parts followed by the separator name lists: sections at a parentless
// document, object blocks below it (an empty part is the first block). The
// last part names a child of any kind; empty, it names the list reached.
TIniItem* TIniList::ResolvePath(const core::UString& Path, char16_t Separator, bool Create) {
  // From a document, "Video:Window:Width" goes to the section Video, its block Window and the item
  // Width there.
  TIniList* list = this;
  // Object blocks above the list reached: a path never creates one deeper
  // than the loader reads, so the tree stays within what saving and freeing
  // can walk.
  int32_t depth = 0;
  for (const TIniItem* at = this; at; at = at->Parent()) depth += at->Kind() == TIniKind::Object;
  size_t start = 0;
  for (size_t sep = Path.find(Separator); sep != core::UString::npos; sep = Path.find(Separator, start)) {
    const int32_t partStart = int32_t(start) + 1, partLength = int32_t(sep - start);
    TIniList* next;
    if (list->Kind_ == TIniKind::File && !list->Parent_) {
      auto* file = static_cast<TIniFile*>(list);
      // An empty part stays at the document, so ":Width" names a key that the document holds
      // itself.
      next = partLength == 0 ? file
                             : static_cast<TIniSection*>(
                                   file->FindItemRange(Path, partStart, partLength, TIniItemClass::Section));
      if (!next && Create) next = file->GetOrAddSection(Path.substr(start, size_t(partLength)));
    } else {
      next = partLength == 0 ? list->GetFirstObject()
                             : static_cast<TIniObject*>(
                                   list->FindItemRange(Path, partStart, partLength, TIniItemClass::Object));
      // At the depth limit no block is made and the path ends in nil, even with Create.
      if (!next && Create && depth < kMaxObjectDepth) {
        TIniObject* block = TIniObject::Create(list, {}, {});
        if (partLength > 0) block->SetName(Path.substr(start, size_t(partLength)));
        next = block;
      }
    }
    if (!next) return nullptr;
    depth += next->Kind_ == TIniKind::Object;
    list = next;
    start = sep + 1;
  }
  const int32_t lastLength = int32_t(Path.size() - start);
  // A path that is empty or ends with the separator has no last part.
  if (lastLength == 0) return list;
  if (TIniItem* item = list->FindItemRange(Path, int32_t(start) + 1, lastLength, TIniItemClass::AnyItem)) {
    return item;
  }
  if (!Create) return nullptr;
  const core::TByteString name = core::StrToByteString(Path, int32_t(start) + 1, lastLength);
  return list->GetOrAddValueBytes(name, 0, name.Length());
}

TIniItem* TIniList::GetValueByPath(const core::UString& Path) { return ResolvePath(Path, u':', true); }
TIniItem* TIniList::FindValueByPath(const core::UString& Path) { return ResolvePath(Path, u':', false); }

// --- TIniList: copying ----------------------------------------------------------------

void TIniList::SaveItems(TTextSaver* Saver, int32_t Indent) {
  // The test is made once for the whole list; an item the callback rejects is left out with
  // everything below it.
  if (const TTextSaver::TSkipItem skip = Saver->SkipItem) {
    for (TIniItem* child : Items_)
      if (!skip(child)) child->SaveTo(Saver, Indent);
    return;
  }
  for (TIniItem* child : Items_) child->SaveTo(Saver, Indent);
}

bool TIniList::SaveChildrenTo(TTextSaver* Saver, TIniList* List) {
  if (List) List->SaveItems(Saver, 0);
  return true;
}

// --- TIniObject / TIniSection / TIniFile ---------------------------------------------

TIniObject* TIniObject::Create(TIniList* Parent, const core::UString& Name, const core::UString& Type) {
  TIniObject* block = core::Create<TIniObject>();
  block->Name_ = Utf8Of(Name);
  block->Value_ = Utf8Of(Type);
  if (Parent) {
    // A new block goes right behind the last one, or behind the values when there is none. Its
    // name is set before Insert, so that it is hashed and counted correctly.
    const TIniList* last = Parent->Objects_ && Parent->Objects_->GetCount() > 0
                               ? Parent->Objects_->GetObject(Parent->Objects_->GetCount() - 1)
                               : nullptr;
    Parent->Insert(last ? last->Index_ + 1 : Parent->ValueInsertPos_, block);
  }
  return block;
}

void TIniObject::Attached(bool IsAttached) {
  TIniList* parent = Parent_;
  XYL_ASSERT(parent, "");
  if (IsAttached) {
    // The object list exists only once there is a first block, so lists without blocks do not pay
    // for it.
    if (!parent->Objects_) parent->Objects_ = core::Create<TObjectList>();
    parent->Objects_->AddSorted(this);
    return;
  }
  XYL_ASSERT(parent->Objects_ && parent->Objects_->GetObject(ObjectIndex_) == this,
             "TIniObject.ObjectIndex mismatch");
  parent->Objects_->Delete(ObjectIndex_);
}

core::TRef<TIniList> TIniObject::NewEmpty() const { return core::New<TIniObject>(); }

TIniSection::TIniSection(bool WithBlankLine) : TIniList(TIniKind::Section) {
  if (WithBlankLine) Add(core::Create<TIniItem>());
}

void TIniSection::Attached(bool IsAttached) {
  XYL_ASSERT(Parent_, "");
  if (Parent_->Kind_ != TIniKind::File) throw EInvalidCast("Invalid class typecast");
  // For a section, ObjectIndex_ is its place in the document's section list and not in Objects_.
  TSectionList* sections = static_cast<TIniFile*>(Parent_)->Sections_;
  if (IsAttached) {
    sections->AddSorted(this);
    return;
  }
  XYL_ASSERT(sections->GetObject(ObjectIndex_) == this, "TIniSection.SectionIndex mismatch");
  sections->Delete(ObjectIndex_);
}

// Without the blank line, since a clone receives a copy of the original's lines.
core::TRef<TIniList> TIniSection::NewEmpty() const { return core::New<TIniSection>(false); }

namespace {
std::atomic<uint64_t> g_DocumentSerials{0};
}  // namespace

// fetch_add returns the count before the step, so serials start at 1. The atomic counter gives
// documents different serials even when several threads create them.
TIniFile::TIniFile() : TIniSection(TIniKind::File), Serial_(g_DocumentSerials.fetch_add(1) + 1) {
  Sections_ = core::Create<TSectionList>();
}

void TIniFile::Dispose() {
  // The section list goes last, because disposing the base calls Clear, which still empties it.
  TIniSection::Dispose();
  core::FreeAndNilObj(Sections_);
}

core::TRef<TIniList> TIniFile::NewEmpty() const { return core::New<TIniFile>(); }

void TIniFile::Clear() {
  // ClearChildren does not call Attached for the children, so the section list has to be emptied
  // here or it would keep pointers to freed sections.
  if (Sections_) Sections_->Clear();
  ClearChildren();
}

TIniSection* TIniFile::FindSectionBytes(const uint8_t* Name, int32_t Length) const {
  if (Length <= 0) return const_cast<TIniFile*>(this);
  return static_cast<TIniSection*>(FindItemBytes(Name, Length, TIniItemClass::Section));
}

TIniSection* TIniFile::FindSection(const core::UString& Name) const {
  if (Name.empty()) return const_cast<TIniFile*>(this);
  return static_cast<TIniSection*>(FindItem(Name, TIniItemClass::Section));
}

TIniSection* TIniFile::GetOrAddSection(const core::UString& Name) {
  // An empty Name finds the document itself, so a section without a name is never added here.
  if (TIniSection* found = FindSection(Name)) return found;
  TIniSection* section = core::Create<TIniSection>(true);
  // Set directly, which is right only because the section is in no list yet and has no cached
  // hash.
  section->Name_ = Utf8Of(Name);
  Add(section);
  return section;
}

}  // namespace ini
