#include "core/hash_list.h"

#include <cstring>
#include <utility>

#include "core/exceptions.h"
#include "core/hashing.h"
#include "core/utf8.h"

namespace core {

namespace {

// Exact equality by one memcmp: the character-wise compare of char16_t strings
// walks the common prefix ("Section_...") unit by unit, on every cache check
// and chain step.
bool SameCodeUnits(const UString& A, const UString& B) {
  return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * sizeof(char16_t)) == 0;
}

}  // namespace

// --- THashItem -------------------------------------------------------------------

void THashItem::Clear(bool FreeValues) {
  while (TKeyItem* item = First_) {
    if (FreeValues) item->FreeItems();
    // Unlinked before the free: an item someone else still holds a reference
    // to would otherwise stay in the chain and keep this loop going.
    item->Unlink();
    item->Free();
  }
}

void THashItem::Dispose() {
  Clear(false);
  TRefObject::Dispose();
}

// --- TKeyItem --------------------------------------------------------------------

TKeyItem::TKeyItem(THashItem* Bucket, UString Key) : Bucket_(Bucket), Key_(std::move(Key)) {
  XYL_ASSERT(Bucket_ != nullptr, "");
  Prev_ = Bucket_->Last_;
  if (Prev_) {
    Prev_->Next_ = this;
  } else {
    Bucket_->First_ = this;
  }
  Bucket_->Last_ = this;
  Linked_ = true;
}

void TKeyItem::Unlink() {
  if (!std::exchange(Linked_, false)) return;
  if (Prev_) {
    Prev_->Next_ = Next_;
  } else {
    XYL_ASSERT(Bucket_->First_ == this, "");
    Bucket_->First_ = Next_;
  }
  if (Next_) {
    Next_->Prev_ = Prev_;
  } else {
    XYL_ASSERT(Bucket_->Last_ == this, "");
    Bucket_->Last_ = Prev_;
  }
  Prev_ = Next_ = nullptr;
  Bucket_->Owner()->ItemRemoved(this);
}

void TKeyItem::Dispose() {
  Unlink();
  TList::Dispose();
}

// --- THashList -------------------------------------------------------------------

THashList::THashList(int32_t BucketCount)
    : Buckets_(size_t(BucketCount > 1 ? BucketCount : 1), nullptr),
      BucketDivisor_(UINT64_MAX / Buckets_.size() + 1) {}

void THashList::Dispose() {
  for (size_t i = Buckets_.size(); i-- > 0;) FreeAndNilObj(Buckets_[i]);
  TRefObject::Dispose();
}

uint32_t THashList::HashKey(const UString& Key) { return HashWide(Key); }

THashItem* THashList::GetBucket(uint32_t Hash) {
  const uint32_t count = uint32_t(Buckets_.size());
  // Hash mod count by multiplication (exact for every 32-bit hash and count):
  // the division it replaces is the slowest step of a lookup.
  if (Hash >= count) Hash = uint32_t((__uint128_t(BucketDivisor_ * Hash) * count) >> 64);
  THashItem*& bucket = Buckets_[Hash];
  if (!bucket) bucket = core::Create<THashItem>(this);
  return bucket;
}

TKeyItem* THashList::CreateItem(THashItem* Bucket, const UString& Key) {
  return core::Create<TKeyItem>(Bucket, Key);
}

void THashList::ItemRemoved(TKeyItem* Item) {
  if (Item != LastItem_ || !Item) return;
  LastKey_.clear();
  LastBucket_ = nullptr;
  LastItem_ = nullptr;
}

bool THashList::KeysEqual(const UString& A, const UString& B) { return SameCodeUnits(A, B); }

TKeyItem* THashList::Search(const UString& Key) {
  if (LastBucket_ && SameCodeUnits(Key, LastKey_)) return LastItem_;
  LastKey_ = Key;
  LastBucket_ = GetBucket(HashKey(Key));
  TKeyItem* item = LastBucket_->First();
  while (item && !KeysEqual(item->Key(), Key)) item = item->Next();
  LastItem_ = item;
  return item;
}

bool THashList::Contains(const UString& Key) { return Search(Key) != nullptr; }

TKeyItem* THashList::GetOrAdd(const UString& Key) {
  bool added;
  return GetOrAddEx(Key, added);
}

TKeyItem* THashList::GetOrAddEx(const UString& Key, bool& Added) {
  TKeyItem* item = Search(Key);
  Added = item == nullptr;
  if (Added) LastItem_ = item = CreateItem(LastBucket_, Key);
  return item;
}

bool THashList::Find(const UString& Key, TKeyItem*& Item) {
  Item = Search(Key);
  return Item != nullptr;
}

bool THashList::RemoveEx(const UString& Key, bool FreeValues) {
  TKeyItem* item = Search(Key);
  if (!item) return false;
  if (FreeValues) item->FreeItems();
  item->Unlink();
  item->Free();
  return true;
}

void THashList::Clear(bool FreeValues) {
  for (size_t i = Buckets_.size(); i-- > 0;) {
    if (Buckets_[i]) Buckets_[i]->Clear(FreeValues);
  }
}

int32_t THashList::ForEach(TForEachCallback Callback) {
  if (!Callback) return 0;
  int32_t calls = 0;
  bool stop = false;
  for (size_t i = Buckets_.size(); i-- > 0 && !stop;) {
    if (!Buckets_[i]) continue;
    for (TKeyItem* item = Buckets_[i]->First(); item && !stop;) {
      TKeyItem* next = item->Next();  // taken first: the callback may free the item
      ++calls;
      Callback(this, item, stop);
      item = next;
    }
  }
  return calls;
}

void THashList::GetAllItems(TList* List) {
  XYL_ASSERT(List != nullptr, "");
  CollectList_ = List;
  struct TRestore {
    TList*& Field;
    ~TRestore() { Field = nullptr; }
  } restore{CollectList_};
  auto collect = [this](THashList*, TKeyItem* Item, bool&) { CollectList_->Add(Item); };
  ForEach(collect);
}

// --- TIntHashList ----------------------------------------------------------------

namespace {

// The bucket of a hash in a table of Count (a power of two) buckets. The ELF
// hash keeps the low four bits of the last byte in its low four bits, so a
// plain mask would put every key ending alike (a braced GUID always ends in
// "}") into one bucket of sixteen; the multiply and fold spread every bit of
// the hash over the bucket bits.
uint32_t BucketIndex(uint32_t Hash, int32_t Count) {
  const uint32_t h = Hash * 0x9E3779B1u;
  return (h ^ (h >> 16)) & uint32_t(Count - 1);
}

}  // namespace

void TIntHashList::Clear() {
  TDynHashItemArray().swap(Items);
  BucketCount = 0;
  Used = 0;
  FreeHead = 0;
}

int32_t TIntHashList::IndexOf(std::string_view Name, uint32_t Hash) const {
  if (BucketCount == 0) return -1;
  int32_t i = Items[BucketIndex(Hash, BucketCount)].Head - 1;
  // The stored hash first: a chain step then reads no other entry's name.
  while (i >= 0 && (Items[size_t(i)].Hash != Hash || Items[size_t(i)].Name != Name))
    i = Items[size_t(i)].Next;
  return i;
}

int32_t TIntHashList::GetValue(std::string_view Name, int32_t Default) const {
  const int32_t i = IndexOf(Name, HashAnsi(Name));
  return i >= 0 ? Items[size_t(i)].Value : Default;
}

void TIntHashList::SetValue(std::string_view Name, int32_t Value) { SwapValue(Name, Value, 0); }

int32_t TIntHashList::SwapValue(std::string_view Name, int32_t Value, int32_t Default) {
  const uint32_t hash = HashAnsi(Name);
  const int32_t i = IndexOf(Name, hash);
  if (i < 0) {
    AddEntry(Name, hash, Value);
    return Default;
  }
  return std::exchange(Items[size_t(i)].Value, Value);
}

bool TIntHashList::Remove(std::string_view Name) {
  const int32_t i = IndexOf(Name, HashAnsi(Name));
  if (i < 0) return false;
  XYL_ASSERT(RemoveEntry(i), "");
  return true;
}

void TIntHashList::SetValueText(std::u16string_view Name, int32_t Value) {
  SetValue(UTF16ToUTF8(Name), Value);
}

int32_t TIntHashList::GetValueText(std::u16string_view Name, int32_t Default) const {
  return GetValue(UTF16ToUTF8(Name), Default);
}

void TIntHashList::Link(int32_t Index) {
  TIntHashItem& entry = Items[size_t(Index)];
  TIntHashItem& bucket = Items[BucketIndex(entry.Hash, BucketCount)];
  entry.Next = bucket.Head - 1;
  bucket.Head = Index + 1;
}

int32_t TIntHashList::AddEntry(std::string_view Name, uint32_t Hash, int32_t Value) {
  int32_t index;
  if (FreeHead > 0) {
    index = FreeHead - 1;
    FreeHead = Items[size_t(index)].Next + 1;
  } else {
    if (Used >= BucketCount) Rebuild(BucketCount ? BucketCount * 2 : 16);
    XYL_ASSERT(Used < BucketCount, "");
    index = Used++;
  }
  TIntHashItem& entry = Items[size_t(index)];
  entry.Name.assign(Name);
  entry.Hash = Hash;
  entry.Value = Value;
  Link(index);
  return index;
}

void TIntHashList::Rebuild(int32_t NewCount) {
  XYL_ASSERT(NewCount > 0 && (NewCount & (NewCount - 1)) == 0, "");
  for (int32_t i = 0; i < BucketCount; ++i) Items[size_t(i)].Head = 0;
  Items.resize(size_t(NewCount));
  BucketCount = NewCount;
  for (int32_t i = 0; i < Used; ++i) Link(i);
}

bool TIntHashList::RemoveEntry(int32_t Index) {
  if (Index < 0 || Index >= Used) return false;
  TIntHashItem& entry = Items[size_t(Index)];
  if (entry.Name.empty() && entry.Hash == 1) return false;  // already free
  TIntHashItem& bucket = Items[BucketIndex(entry.Hash, BucketCount)];
  XYL_ASSERT(bucket.Head > 0, "");
  if (bucket.Head - 1 == Index) {
    bucket.Head = entry.Next + 1;
  } else {
    int32_t i = bucket.Head - 1;
    while (i >= 0 && Items[size_t(i)].Next != Index) i = Items[size_t(i)].Next;
    XYL_ASSERT(i >= 0, "");
    Items[size_t(i)].Next = entry.Next;
  }
  entry.Name.clear();
  entry.Hash = 1;
  entry.Next = FreeHead - 1;
  FreeHead = Index + 1;
  return true;
}

}  // namespace core
