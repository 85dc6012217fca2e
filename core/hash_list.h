// THashList: a hash table of keyed items (TKeyItem) with a fixed number of
// buckets and a one-entry search cache; TIntHashList: UTF-8 names to integers
// in one growable array.
//
// THashList contract
//   - The bucket count is fixed at creation (at least 1); a bucket object is made
//     when a search or insertion first touches it. Hashing (HashKey) and key
//     equality (KeysEqual) are virtual, so subclasses may ignore case and so on;
//     the base hashes with HashWide and compares code units exactly.
//   - The list owns its items: Remove, Clear and Dispose free them. Their own
//     TList contents (values, children) are the owner's: freed only on request
//     (RemoveEx/Clear with FreeValues). Find/GetOrAdd answer borrowed pointers.
//   - Each keyed operation remembers its key and result (a miss too); asking for
//     the same key again answers from that cache until the cached item goes.
//   - No locking; owners lock when they share a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/list.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace core {

class THashList;
class TKeyItem;

// One bucket: the chain of its items, first to last.
class THashItem : public TRefObject {
 public:
  explicit THashItem(THashList* Owner) : Owner_(Owner) {}
  THashList* Owner() const { return Owner_; }
  TKeyItem* First() const { return First_; }
  TKeyItem* Last() const { return Last_; }
  // Frees every item of the chain (and, with FreeValues, their values first).
  void Clear(bool FreeValues);

 protected:
  void Dispose() override;

 private:
  friend class TKeyItem;
  THashList* Owner_;
  TKeyItem* First_ = nullptr;
  TKeyItem* Last_ = nullptr;
};

// A keyed item; the TList part is free for the owner's values or children.
class TKeyItem : public TList {
 public:
  // Appends itself at the tail of the bucket's chain (Bucket must not be nil).
  TKeyItem(THashItem* Bucket, UString Key);

  THashItem* Bucket() const { return Bucket_; }
  TKeyItem* Prev() const { return Prev_; }
  TKeyItem* Next() const { return Next_; }
  const UString& Key() const { return Key_; }

 protected:
  void Dispose() override;

 private:
  friend class THashItem;
  friend class THashList;
  // Leaves the chain (and the owner's cache); a second call does nothing.
  void Unlink();

  THashItem* Bucket_;
  TKeyItem* Prev_ = nullptr;
  TKeyItem* Next_ = nullptr;
  UString Key_;
  bool Linked_ = false;
};

class THashList : public TRefObject {
 public:
  // Callback of ForEach; setting Stop ends the walk.
  using TForEachCallback = TMethod<void(THashList* List, TKeyItem* Item, bool& Stop)>;

  explicit THashList(int32_t BucketCount);

  int32_t BucketCount() const { return int32_t(Buckets_.size()); }
  // The bucket object of slot I (nil until touched).
  THashItem* BucketAt(int32_t I) const { return Buckets_[size_t(I)]; }

  virtual uint32_t HashKey(const UString& Key);
  // The bucket for a hash (reduced modulo the bucket count), made on demand.
  virtual THashItem* GetBucket(uint32_t Hash);
  virtual TKeyItem* CreateItem(THashItem* Bucket, const UString& Key);
  // Empties the search cache when Item is its result.
  virtual void ItemRemoved(TKeyItem* Item);
  virtual bool KeysEqual(const UString& A, const UString& B);
  virtual bool Contains(const UString& Key);
  virtual TKeyItem* GetOrAdd(const UString& Key);
  virtual TKeyItem* GetOrAddEx(const UString& Key, bool& Added);
  virtual bool Find(const UString& Key, TKeyItem*& Item);

  // Frees the key's item; false when there is none. RemoveEx with FreeValues
  // frees the item's own list contents first.
  bool Remove(const UString& Key) { return RemoveEx(Key, false); }
  bool RemoveEx(const UString& Key, bool FreeValues);
  // Frees every item (buckets from the last to the first); the buckets stay.
  void Clear(bool FreeValues);
  // Calls Callback for every item: buckets from the last to the first, each
  // chain from first to last. The callback may free the item it is given.
  // Answers the number of calls (0 without a callback).
  int32_t ForEach(TForEachCallback Callback);
  // Appends every item to List (which must not be nil) in ForEach order.
  void GetAllItems(TList* List);

  // The search cache, for subclasses and tests.
  const UString& LastKey() const { return LastKey_; }
  THashItem* LastBucket() const { return LastBucket_; }
  TKeyItem* LastItem() const { return LastItem_; }

 protected:
  void Dispose() override;

 private:
  TKeyItem* Search(const UString& Key);

  std::vector<THashItem*> Buckets_;  // owned references
  uint64_t BucketDivisor_;           // for the reduction of a hash without a division
  UString LastKey_;
  THashItem* LastBucket_ = nullptr;
  TKeyItem* LastItem_ = nullptr;
  TList* CollectList_ = nullptr;
};

// --- TIntHashList ------------------------------------------------------------------

struct TIntHashItem {
  std::string Name;   // UTF-8; empty in a free entry
  uint32_t Hash = 1;  // HashAnsi (Name); 1 in a free entry
  int32_t Value = 0;
  int32_t Next = -1;  // next entry of the bucket (a free entry: next free one); -1 ends
  int32_t Head = 0;   // 1-based first entry of bucket number <this index>; 0 when empty
};
using TDynHashItemArray = std::vector<TIntHashItem>;

// Names (UTF-8, compared byte-wise) to 32-bit values. The array's length is the
// bucket count (0 or a power of two) and also holds the entries: it doubles
// (first to 16) when every entry is in use, and deleted entries are reused
// before it grows. A plain value type: copy it to copy the table.
struct TIntHashList {
  TDynHashItemArray Items;
  int32_t BucketCount = 0;
  int32_t Used = 0;      // entries handed out so far, live or free
  int32_t FreeHead = 0;  // 1-based first free entry; 0 when none

  void Init() { Clear(); }
  void Clear();
  int32_t GetValue(std::string_view Name, int32_t Default) const;
  void SetValue(std::string_view Name, int32_t Value);
  // As SetValue; answers the old value, or Default when the name was added.
  int32_t SwapValue(std::string_view Name, int32_t Value, int32_t Default);
  bool Remove(std::string_view Name);
  // The same with a UTF-16 name, converted to UTF-8 first.
  void SetValueText(std::u16string_view Name, int32_t Value);
  int32_t GetValueText(std::u16string_view Name, int32_t Default) const;

 private:
  // The entry index of a name, -1 when absent.
  int32_t IndexOf(std::string_view Name, uint32_t Hash) const;
  int32_t AddEntry(std::string_view Name, uint32_t Hash, int32_t Value);
  void Rebuild(int32_t NewCount);
  bool RemoveEntry(int32_t Index);
  void Link(int32_t Index);
};

}  // namespace core
