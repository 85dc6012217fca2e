// Multicast events: an object that emits events owns a TEvents list; a
// listener derives from TEventHandler and subscribes to codes of any number
// of lists.
//
// Every subscription sits in two chains at once: its list's chain for the
// code (through a fixed number of hash buckets) and the handler's own chain
// across all lists, so a handler leaves every list in one step when it is
// disposed. Subscriptions live in one array per list (their handler-chain
// links in a second one beside it) with index links and a free chain:
// adding and removing allocate only when the arrays double (4, 8, 16, ...),
// and freed items are reused first. The codes below 32 (a form's input and
// command events among them) keep their first item in a table, and a bit
// whether there are more; for the others a one-entry cache keeps the first
// item of the code looked up last.
//
// Notify calls handlers newest subscription first. While it runs, handlers
// may add (not called by this walk), remove (skipped when not yet called),
// remove or free themselves (nothing of a handler is touched after its call
// returns), free the list (a counted list lives until the walk ends) or
// notify again (the outer walk goes on where it was, or ends when
// its next subscription was removed meanwhile).
//
// Threads: none. A list and its handlers belong to one thread (the GUI
// thread for the GUI layer); there is no lock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/event_list.h"
#include "core/ref_object.h"

namespace os {

class TEvents;

// A listener. Disposing it removes every subscription it still holds, in
// every list (each removal calls that list's Changed).
class TEventHandler : public core::TRefObject {
 public:
  // Sender: the list's owner (or NotifyAs's sender); Tag: the subscription's tag.
  virtual void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param);

 protected:
  void Dispose() override;

 private:
  friend class TEvents;
  TEvents* FirstList_ = nullptr;  // the handler's newest subscription; nil: none
  int32_t FirstIndex_ = -1;
};

// One subscription (live or free) of a list: the part a Notify walk reads.
struct TEventItem {
  int32_t Code = 0;  // kFreeCode when free
  int32_t Tag = 0;
  TEventHandler* Handler = nullptr;  // borrowed
  int32_t Next = -1;                 // same bucket, or the free chain; out of range: end
  int32_t Previous = -1;             // same bucket; -1: first
};

// The rest of a subscription, at the same index in a second array: its place
// in its handler's chain across lists, read only when subscriptions come and
// go. Kept apart so that the walk's items stay small (24 bytes) and a list of
// hundreds of subscriptions stays in the first-level cache.
struct TEventItemLinks {
  TEvents* HandlerNextList = nullptr;
  int32_t HandlerNextIndex = -1;
  uint32_t Serial = 0;                     // tells a reused item from the subscription it held before
  TEvents* HandlerPreviousList = nullptr;  // nil: the handler's first
  int32_t HandlerPreviousIndex = -1;
};

class TEvents : public core::TRefObject {
 public:
  // The code free items carry; no caller uses it.
  static constexpr int32_t kFreeCode = -2147483647;

  // Owner is borrowed (it owns the list) and is every handler's sender;
  // BucketCount >= 1 (fewer counts as 1).
  TEvents(core::TRefObject* Owner, int32_t BucketCount);

  // Subscribes Handler (borrowed; nil fails an assertion) with tag = Code.
  void Add(int32_t Code, TEventHandler* Handler);
  void AddCodes(std::initializer_list<int32_t> Codes, TEventHandler* Handler);
  void AddTagged(int32_t Code, int32_t Tag, TEventHandler* Handler);
  // Removes the newest subscription of Handler to Code; false when none.
  bool Remove(int32_t Code, TEventHandler* Handler);
  // Removes every subscription of Handler in this list; Changed once when
  // any was removed. False when none.
  bool RemoveHandler(TEventHandler* Handler);

  // A method as a handler (Sender, Id = the tag, Data = Param): the list owns
  // the small handler object it makes, and Remove by the same method frees it.
  void AddCodes(std::initializer_list<int32_t> Codes, core::TEventHandler Method);
  bool Remove(int32_t Code, core::TEventHandler Method);

  // Calls HandleEvent(owner, tag, Param) of every subscriber of Code; true
  // when Code had one. A list without owner fails an assertion. Inline: the
  // walk of a list no other walk is in; the rest out of line.
  inline bool Notify(int32_t Code, void* Param);
  // Notify, for a caller that does little else (an input event's entry): a
  // code's one subscriber is called inline, keeping only the list in a
  // register across the call; the walk of several is a call out of line.
  // Notify's inline walk suits a caller in a loop, whose registers are saved
  // once for the loop.
  inline bool NotifyCompact(int32_t Code, void* Param);
  // Notify with Sender in the owner's place (put back also when a handler raises).
  bool NotifyAs(core::TRefObject* Sender, int32_t Code, void* Param);
  // True when Code has a subscriber.
  bool FindFirst(int32_t Code);

  // The item array's length (live and free items); for tests.
  int32_t Capacity() const { return int32_t(Items_.size()); }

 protected:
  // After a subscription was added or removed with notification; empty here.
  virtual void Changed();
  // Unlinks every item without calling Changed.
  void Dispose() override;

 private:
  friend class TEventHandler;
  uint32_t Bucket(int32_t Code) const {
    return BucketMask_ ? uint32_t(Code) & BucketMask_ : uint32_t(Code) % uint32_t(BucketCount_);
  }
  int32_t AllocItem();
  void Link(int32_t Index, int32_t Code, int32_t Tag, TEventHandler* Handler);
  void Unlink(int32_t Index, bool Notifying);
  // Index + 1 of the first item of Code, 0 when none: the table's entry for
  // a code below kDirectCodes; else the cache's answer for the code looked up
  // last, else a walk of the code's bucket, which is then cached.
  [[gnu::always_inline]] int32_t FirstOf(int32_t Code) {
    if (uint32_t(Code) < kDirectCodes) return DirectFirst_[Code];
    if (Code == CachedCode_ && uint32_t(CachedFirst_ - 1) < uint32_t(ItemCount_)) return CachedFirst_;
    int32_t first = 0;
    const uint32_t count = uint32_t(ItemCount_);
    for (uint32_t i = uint32_t(Buckets_[Bucket(Code)] - 1); i < count; i = uint32_t(Items_[i].Next))
      if (Items_[i].Code == Code) {
        first = int32_t(i + 1);
        break;
      }
    CachedCode_ = Code;
    CachedFirst_ = first;
    return first;
  }
  // True when Code has a subscriber after its first (at Index), in its bucket.
  [[gnu::always_inline]] bool HasMoreThanFirst(int32_t Index, int32_t Code) const {
    if (uint32_t(Code) < kDirectCodes) return DirectMany_ >> Code & 1;
    return NextOf(Index, Code) != 0;
  }
  // Index + 1 of the next item of Code after Index in its bucket, 0 when none.
  int32_t NextOf(int32_t Index, int32_t Code) const {
    for (int32_t j = Items_[size_t(Index)].Next; InRange(j); j = Items_[size_t(j)].Next)
      if (Items_[size_t(j)].Code == Code) return j + 1;
    return 0;
  }
  // Unsigned: a negative index is out of range as well.
  bool InRange(int32_t Index) const { return uint32_t(Index) < uint32_t(ItemCount_); }
  // Notify where the inline part does not go: the list is held (a walk of
  // it is running, whose cursor is saved and checked), or has no owner.
  bool NotifyGeneral(int32_t Code, void* Param);
  // WalkUnheld out of line, for NotifyCompact.
  bool NotifyEach(int32_t First, int32_t Code, void* Param);
  // The walk of NotifyGeneral and NotifyAs, the list's memory held by the
  // caller (defined and used in events.cpp only).
  [[gnu::always_inline]] inline bool Walk(int32_t Code, void* Param);
  // The calls of a walk from item First (of Code) on.
  [[gnu::always_inline]] inline void Steps(int32_t First, int32_t Code, void* Param);
  // Notify's part after the checks: the walk of a list no walk holds from
  // its first item of Code on; true.
  [[gnu::always_inline]] inline bool WalkUnheld(int32_t First, int32_t Code, void* Param);
  // Notify and NotifyCompact: the checks, then the walk inline or (Compact,
  // for a code of several subscribers) NotifyEach's.
  template <bool Compact>
  [[gnu::always_inline]] inline bool NotifyInline(int32_t Code, void* Param);

  // Keeps the list alive for a walk: a handler may release the list's last
  // reference; the list is disposed and freed when the outermost walk ends.
  class THold {
   public:
    explicit THold(TEvents* List);
    ~THold();
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TEvents* const List_;
    const bool Held_;
    bool Counted_ = false;
  };

  core::TRefObject* Owner_;
  std::vector<TEventItem> Items_;
  std::vector<TEventItemLinks> Links_;  // as long as Items_
  int32_t ItemCount_ = 0;               // their length
  int32_t FreeIndex_ = 0;
  std::vector<int32_t> Buckets_;  // head index + 1; 0: empty
  int32_t BucketCount_;
  uint32_t BucketMask_ = 0;  // count - 1 for a power of two above 1, else 0
  int32_t Cursor_ = 0;       // next item of the running Notify, index + 1
  int32_t CachedCode_ = 0;
  int32_t CachedFirst_ = 0;  // index + 1; 0: nothing cached (never a code below kDirectCodes)
  // Index + 1 of the first (newest) item of each code below kDirectCodes; 0: none.
  static constexpr uint32_t kDirectCodes = 32;
  int32_t DirectFirst_[kDirectCodes] = {};
  // Bit c set: code c (below kDirectCodes) has more than one subscriber.
  uint32_t DirectMany_ = 0;
  static_assert(kDirectCodes <= 32, "one bit a code");
  uint32_t NextSerial_ = 1;
};

inline void TEvents::Steps(int32_t First, int32_t Code, void* Param) {
  // Chains hold their items newest first, so every item after a live one
  // was linked before it; the walk only ever stands on items linked before
  // it began (below count), and only those follow them.
  const uint32_t count = uint32_t(ItemCount_);
  // Read once: only NotifyAs replaces it, and a nested one puts it back
  // before its handler returns here.
  core::TRefObject* const owner = Owner_;
  // Indices unsigned: a negative link is out of range as well.
  for (uint32_t current = uint32_t(First);;) {
    const TEventItem* items = Items_.data();
    uint32_t next = 0;  // index + 1; 0: none
    for (uint32_t j = uint32_t(items[current].Next); j < count; j = uint32_t(items[j].Next))
      if (items[j].Code == Code) {
        next = j + 1;
        break;
      }
    Cursor_ = int32_t(next);
    // The item holds a subscription to Code, so its code is not checked
    // again: the first one, one found above and not removed since (a
    // removal moves the cursor on, down the chain to items older than it,
    // never back to it even when its index is reused), the cursor moved by
    // a removal (to the next item of the same code), or kept by a nested
    // walk only while it holds the same subscription. Nothing of the item
    // or its handler is read after the call: the handler may free itself
    // (or its method handler be removed) in it.
    const TEventItem& item = items[current];
    item.Handler->HandleEvent(owner, item.Tag, Param);
    // After the last item the walk ends without reading the cursor again:
    // nothing moves a cursor of 0 (a removal moves only a cursor standing
    // on the removed item, a nested walk puts back the 0 it found).
    if (next == 0) return;
    // Opaque: only the next item's index + 1 stays in a register across the
    // call, not its index as well.
    asm("" : "+r"(next));
    // The next item as computed, unless the handler's removals moved the
    // cursor on. The walk goes on from the register while the cursor is
    // unchanged (nearly always), not from the field's store and reload,
    // and the opaque step keeps the compiler from merging the two.
    uint32_t moved = uint32_t(Cursor_);
    if (moved != next) [[unlikely]] {
      asm("" : "+r"(moved));
      next = moved;
      if (next - 1 >= count) return;
    }
    current = next - 1;
  }
}

inline bool TEvents::WalkUnheld(int32_t First, int32_t Code, void* Param) {
  HoldFirstMemory();
  try {
    Steps(First, Code, Param);
  } catch (...) {
    Cursor_ = 0;
    EndFirstMemoryHold();
    throw;
  }
  // Steps returns with the cursor at 0 (it ends at a next item of 0); only a
  // raise leaves it standing.
  EndFirstMemoryHold();
  return true;
}

template <bool Compact>
inline bool TEvents::NotifyInline(int32_t Code, void* Param) {
  // A list no walk holds (so no walk's cursor to put back afterwards); the
  // hold keeps it for handlers that release its last reference.
  if (MemoryHeld() || !Owner_) [[unlikely]]
    return NotifyGeneral(Code, Param);
  const int32_t first = FirstOf(Code);
  if (first == 0) return false;
  if constexpr (!Compact) {
    return WalkUnheld(first - 1, Code, Param);
  } else {
    if (HasMoreThanFirst(first - 1, Code)) return NotifyEach(first - 1, Code, Param);
    // The code's one subscriber: Steps' walk would set the cursor to 0 for
    // the call, where it already is (no walk runs), and end after it.
    HoldFirstMemory();
    const TEventItem& item = Items_[size_t(first - 1)];
    try {
      item.Handler->HandleEvent(Owner_, item.Tag, Param);
    } catch (...) {
      EndFirstMemoryHold();
      throw;
    }
    EndFirstMemoryHold();
    return true;
  }
}

inline bool TEvents::Notify(int32_t Code, void* Param) { return NotifyInline<false>(Code, Param); }

inline bool TEvents::NotifyCompact(int32_t Code, void* Param) { return NotifyInline<true>(Code, Param); }

}  // namespace os
